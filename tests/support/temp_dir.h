#pragma once
// A directory of the test's own in the temporary directory ($TMPDIR, or /tmp), made with a
// unique name and removed with all it holds when the object goes, however the test ended.
// (A name made from the test's name would not do: a parameterised test's name holds a "/",
// which makes a directory inside another that nobody removes.)

#include <stdlib.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <system_error>

namespace quenmark::testing {

class TempDir {
 public:
  explicit TempDir(const std::string& prefix = "qm_test_") {
    std::string pattern =
        (std::filesystem::temp_directory_path() / (prefix + "XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr)
      throw std::runtime_error("cannot make a temporary directory " + pattern + ": " +
                               std::strerror(errno));
    path_ = pattern;
  }
  ~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& Path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace quenmark::testing
