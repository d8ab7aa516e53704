/*
 * Checks the rules for writing files: what WriteAll reports when a file may not grow any further,
 * which paths the open functions refuse, and what WriteWholeFile does with a symbolic link. The
 * first suite makes one write per case under a size limit and compares the report with the file's
 * contents. The second works in a directory holding a file named victim, whose text must survive
 * each attempt to write through a link to it. Paths carry the process id, so test processes
 * running side by side keep apart.
 */
#include "regular_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <ostream>
#include <string_view>

#include "file_size_limit.h"
#include "whole_file.h"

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

// Sixteen bytes, so a limit of 5 cuts the write part-way.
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
  // A count that no case expects, so a WriteAll that left it unset would fail even where 0 is
  // right.
  std::size_t written = 12345;
  errno = 0;
  bool ok = false;
  {
    // The block ends the limit's life as soon as WriteAll returns, before the checks run.
    const testsupport::FileSizeLimit limit(c.fileLimit);
    ok = WriteAll(fd.get(), kText.data(), kText.size(), &written);
  }
  // Saved at once, since the checks and the file reading below may change errno. It means
  // something only after a failure, so a success is compared as 0.
  const int err = errno;
  EXPECT_EQ(ok, c.ok);
  EXPECT_EQ(ok ? 0 : err, c.error) << std::strerror(err);
  EXPECT_EQ(written, c.written);
  // The file must hold exactly the bytes reported: "01234" for a limit of 5, nothing for a limit
  // of 0.
  EXPECT_EQ(Contents(), kText.substr(0, c.written));
}

// A write that crosses the limit is cut short without an error; only the next one, which can add
// nothing, fails with EFBIG. With a limit of 5 that gives 5 bytes written and still a failure,
// while with 0 the very first write fails.
INSTANTIATE_TEST_SUITE_P(
    Cases, WriteAllTest,
    ::testing::Values(WriteAllCase{"all_of_it", RLIM_INFINITY, true, 0, kText.size()},
                      WriteAllCase{"short_then_full", 5, false, EFBIG, 5},
                      WriteAllCase{"full_from_the_start", 0, false, EFBIG, 0}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace platform

namespace platform {
namespace {

class FileRulesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("qm_file_rules_" + std::to_string(::getpid()));
    // Clears what an earlier process with the same id may have left.
    fs::remove_all(dir_);
    fs::create_directories(dir_);
    std::ofstream(dir_ / "victim") << "secret";
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  std::string Text(const std::string& name) const {
    std::ifstream in(dir_ / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
  }
  fs::path dir_;
};

TEST_F(FileRulesTest, WritingNeverGoesThroughALinkNorWaitsOnAFifo) {
  fs::create_symlink(dir_ / "victim", dir_ / "link");
  // Nobody reads from this FIFO, so an ordinary blocking open for writing would hang the test
  // instead of failing.
  ASSERT_EQ(::mkfifo(Path("fifo").c_str(), 0644), 0);
  for (const char* name : {"link", "fifo"}) {
    SCOPED_TRACE(name);
    std::string error;
    EXPECT_FALSE(OpenRegularForWriting(Path(name), /*truncate=*/true, error).valid());
    EXPECT_NE(error.find(Path(name)), std::string::npos) << error;
    // Emptied so that the message of the first open cannot satisfy the check on the second.
    error.clear();
    EXPECT_FALSE(OpenRegularForAppending(Path(name), error).valid());
    EXPECT_NE(error.find(" not a regular file"), std::string::npos) << error;
  }
  // Opening with truncation through the link would have emptied this file even without a write.
  EXPECT_EQ(Text("victim"), "secret");
}

TEST_F(FileRulesTest, AWholeFileReplacedAsALinkLeavesWhatItPointedToAlone) {
  // Links planted at the name a fixed temporary file would have, and at the name itself.
  fs::create_symlink(dir_ / "victim", dir_ / "latest.csv.tmp");
  fs::create_symlink(dir_ / "victim", dir_ / "latest.csv");
  EXPECT_EQ(WriteWholeFile(Path("latest.csv"), "new rows\n", LinkAtName::ReplaceLink),
            std::nullopt);
  EXPECT_FALSE(fs::is_symlink(dir_ / "latest.csv"));
  EXPECT_EQ(Text("latest.csv"), "new rows\n");
  EXPECT_EQ(Text("victim"), "secret");
  // The planted link is still there, so the new contents did not pass through that predictable
  // name.
  EXPECT_TRUE(fs::is_symlink(dir_ / "latest.csv.tmp"));
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : fs::directory_iterator(dir_)) ++files;
  EXPECT_EQ(files, 3u) << "victim, the link beside, latest.csv: no temporary file left";
}

}  // namespace
}  // namespace platform
