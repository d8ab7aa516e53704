/*
 * Checks that a private directory for one user is prepared under a base directory, or refused with
 * a message that says what is in the way. In both parameterized suites a case's before function
 * first puts something at Path(), then PrepareRuntimeDir is called and has to arrive at that same
 * path. Accepted cases must end as a directory with mode 0700; refused ones must name both the
 * reason and the path. The last test covers EnsureRuntimeDir, which works through the process's
 * environment variables.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>

#include "env_guard.h"
#include "runtime_dir.h"
#include "temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class RuntimeDir : public ::testing::Test {
 protected:
  // The last part is "runtime-" and the user name the tests pass to PrepareRuntimeDir; if the two
  // differed, the before functions would prepare the wrong place.
  std::string Path() const { return (base_ / "runtime-someone").string(); }
  mode_t Mode() const {
    struct stat st {};
    // lstat describes a link itself rather than its target. A missing path gives 0, which cannot
    // be mistaken for 0700.
    return ::lstat(Path().c_str(), &st) == 0 ? (st.st_mode & 0777) : 0;
  }
  quenmark::testing::TempDir dir_{"qm_runtime_"};
  fs::path base_ = dir_.Path();
};

struct AcceptedCase {
  const char* name;
  std::function<void(const std::string& path)> before;
};
// Printed as its name, so that the case's test name is the same in every build.
inline void PrintTo(const AcceptedCase& c, std::ostream* os) { *os << c.name; }

class RuntimeDirAccepted : public RuntimeDir, public ::testing::WithParamInterface<AcceptedCase> {};

TEST_P(RuntimeDirAccepted, EndsAsAPrivateDirectoryOfOurs) {
  GetParam().before(Path());
  std::string error;
  const auto path = PrepareRuntimeDir(base_.string(), ::getuid(), "someone", error);
  ASSERT_TRUE(path.has_value()) << error;
  EXPECT_EQ(*path, Path());
  EXPECT_TRUE(fs::is_directory(*path));
  EXPECT_EQ(Mode(), 0700u);
}

// OpenToOthers sets its mode with chmod because the umask applies to mkdir: under a umask of 077,
// asking mkdir for 0755 would give 0700 and leave nothing to correct. The case expects the mode to
// be tightened, not the directory refused.
INSTANTIATE_TEST_SUITE_P(
    Cases, RuntimeDirAccepted,
    ::testing::Values(
        AcceptedCase{"Missing", [](const std::string&) {}},
        AcceptedCase{"AlreadyPrivate", [](const std::string& p) { ::mkdir(p.c_str(), 0700); }},
        AcceptedCase{"OpenToOthers", [](const std::string& p) {
                       ::mkdir(p.c_str(), 0700);
                       ::chmod(p.c_str(), 0755);
                     }}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusedCase {
  const char* name;
  std::function<void(const std::string& path)> before;
  // With 1, a directory we made ourselves counts as another user's, so the case needs no second
  // account.
  int uidOffset;  // the caller's uid, relative to ours
  const char* says;
};
// Printed as its name, so that the case's test name is the same in every build.
inline void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

class RuntimeDirRefused : public RuntimeDir, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(RuntimeDirRefused, SaysWhatIsWrong) {
  GetParam().before(Path());
  std::string error;
  const auto path = PrepareRuntimeDir(base_.string(), ::getuid() + GetParam().uidOffset,
                                      "someone", error);
  EXPECT_FALSE(path.has_value());
  EXPECT_NE(error.find(GetParam().says), std::string::npos) << error;
  EXPECT_NE(error.find(Path()), std::string::npos) << error;
}

// NoTemporaryDirectory removes the base itself, which shows that a missing parent is reported and
// not created.
INSTANTIATE_TEST_SUITE_P(
    Cases, RuntimeDirRefused,
    ::testing::Values(
        RefusedCase{"AFile", [](const std::string& p) { std::ofstream(p) << "x"; }, 0,
                    "is not a directory"},
        RefusedCase{"ALinkToADirectory",
                    [](const std::string& p) {
                      ::mkdir((p + ".real").c_str(), 0700);
                      // The target is a private directory of ours that would be accepted under its
                      // own name, so the refusal can only come from the link.
                      fs::create_directory_symlink(p + ".real", p);
                    },
                    0, "is not a directory"},
        RefusedCase{"AnotherUsers", [](const std::string& p) { ::mkdir(p.c_str(), 0700); }, 1,
                    "belongs to another user"},
        RefusedCase{"NoTemporaryDirectory",
                    [](const std::string& p) { fs::remove_all(fs::path(p).parent_path()); }, 0,
                    "cannot create"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(RuntimeDir, EnsureNamesThePreparedDirectoryOnlyWhenNoneIsSet) {
  const quenmark::testing::EnvGuard runtime("XDG_RUNTIME_DIR");
  const quenmark::testing::EnvGuard tmp("TMPDIR");
  tmp.Set(base_);
  // An empty value counts as not set, so a directory is made under TMPDIR.
  runtime.Set("");
  std::string error;
  EXPECT_TRUE(EnsureRuntimeDir(error)) << error;
  // Copied, because the variable is changed again below.
  const std::string made = std::getenv("XDG_RUNTIME_DIR");
  EXPECT_EQ(fs::path(made).parent_path(), base_);
  EXPECT_TRUE(fs::is_directory(made));

  runtime.Set("/somewhere/else");
  EXPECT_TRUE(EnsureRuntimeDir(error));
  EXPECT_STREQ(std::getenv("XDG_RUNTIME_DIR"), "/somewhere/else");
}

}  // namespace
}  // namespace platform
