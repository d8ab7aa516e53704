/*
 * Writes the same 16 characters through WriteAll under different file size limits and compares the
 * return value, errno, the reported count and the bytes really on disk. Each case gets its own
 * file, named by process id and case name, which TearDown removes. The limit is held only around
 * the write, and the file is read back through a separate stream after that.
 */
#include "regular_file.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string_view>

#include "file_size_limit.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

struct WriteAllCase {
  const char* name;
  rlim_t fileLimit;  // [bytes] the most the file may grow to while writing
  bool ok;
  int error;            // errno after a failed write
  std::size_t written;  // [bytes] what went through
};
// Printed as its name, so that the case's test name is the same in every build.
void PrintTo(const WriteAllCase& c, std::ostream* os) { *os << c.name; }

constexpr std::string_view kText = "0123456789abcdef";

class WriteAllTest : public ::testing::TestWithParam<WriteAllCase> {
 protected:
  void SetUp() override {
    path_ = fs::temp_directory_path() / ("qm_write_all_" + std::to_string(::getpid()) + "_" +
                                         GetParam().name);
  }
  void TearDown() override { fs::remove(path_); }
  std::string Contents() const {
    std::ifstream in(path_, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fs::path path_;
};

TEST_P(WriteAllTest, SaysHowMuchWentThrough) {
  const WriteAllCase& c = GetParam();
  std::string error;
  FileDescriptor fd = OpenRegularForWriting(path_.string(), /*truncate=*/true, error);
  ASSERT_TRUE(fd.valid()) << error;
  // No case expects 12345, so a WriteAll that leaves the count untouched fails, even where 0 is
  // due.
  std::size_t written = 12345;
  errno = 0;
  bool ok = false;
  {
    const testsupport::FileSizeLimit limit(c.fileLimit);
    ok = WriteAll(fd.get(), kText.data(), kText.size(), &written);
  }
  const int err = errno;
  EXPECT_EQ(ok, c.ok);
  // After a success errno means nothing, so 0 is compared instead.
  EXPECT_EQ(ok ? 0 : err, c.error) << std::strerror(err);
  EXPECT_EQ(written, c.written);
  EXPECT_EQ(Contents(), kText.substr(0, c.written));
}

// With a limit of 5, "01234" goes through before EFBIG; with 0 the first byte is already refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteAllTest,
    ::testing::Values(WriteAllCase{"all_of_it", RLIM_INFINITY, true, 0, kText.size()},
                      WriteAllCase{"short_then_full", 5, false, EFBIG, 5},
                      WriteAllCase{"full_from_the_start", 0, false, EFBIG, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform
