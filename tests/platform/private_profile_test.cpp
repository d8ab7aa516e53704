/*
 * Checks reading and writing of INI settings on real files in a temporary directory. Reads are
 * lenient and fall back to the caller's default, while a write either changes just the wanted keys
 * or reports an error and leaves the old text as it was. Files are written and compared as raw
 * bytes, so line ends and comments count too. After writes that could go wrong the directory is
 * listed as well, to catch temporary files left behind. The tests that need lost rights or a full
 * disk arrange that apart from the test's own process state, through a helper or a forked child.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>

#include "private_profile.h"
#include "without_root.h"

namespace platform {
namespace {

class PrivateProfile : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::temp_directory_path() /
           ("qm_profile_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) +
            "_" + ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
    file_ = (dir_ / "tirnak.ini").string();
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // The stream is a temporary, so the file is flushed and closed by the end of the statement and
  // the next call sees the whole text.
  void Put(const std::string& text) { std::ofstream(file_, std::ios::binary) << text; }
  std::string Contents() const {
    std::ifstream in(file_, std::ios::binary);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  std::filesystem::path dir_;
  std::string file_;
};

// The size counts a terminating null as the Windows call does, so 5 leaves four characters:
// "COM3xyz" gives "COM3", and the default "FALSE" is cut to "FALS" as well. Blanks around key and
// value are dropped, and "7dB" reads as 7. The comport in [Other] stands first in the file, so a
// search that ignored sections would find COM9.
TEST_F(PrivateProfile, ReadsCaseInsensitivelyIntoABuffer) {
  Put("; settings\n[Other]\ncomport=COM9\n[TIRNAK]\n  ComPort = COM3xyz \nGAIN=7dB\n");
  EXPECT_EQ(GetPrivateProfileString("tirnak", "comport", "", 5, file_), "COM3");
  EXPECT_EQ(GetPrivateProfileString("tirnak", "ztkboot", "FALSE", 5, file_), "FALS");
  EXPECT_EQ(GetPrivateProfileInt("tirnak", "gain", 0, file_), 7);
  EXPECT_EQ(GetPrivateProfileInt("tirnak", "missing", -3, file_), -3);
  EXPECT_EQ(GetPrivateProfileString("other", "comport", "", 256, file_), "COM9");
}

TEST_F(PrivateProfile, MissingFileGivesDefaults) {
  EXPECT_EQ(GetPrivateProfileString("tirnak", "comport", "", 5, file_), "");
  EXPECT_EQ(GetPrivateProfileInt("tirnak", "gain", 0, file_), 0);
}

TEST_F(PrivateProfile, WriteCreatesFileAndSection) {
  ASSERT_TRUE(WritePrivateProfileString("tirnak", "comport", "COM3", file_));
  ASSERT_TRUE(WritePrivateProfileString("tirnak", "ztkboot", "TRUE", file_));
  ASSERT_TRUE(WritePrivateProfileString("tirnak", "gain", "6", file_));
  EXPECT_EQ(Contents(), "[tirnak]\ncomport=COM3\nztkboot=TRUE\ngain=6\n");
}

// An existing key is replaced in its place and takes the caller's spelling, so Gain=3 becomes
// gain=6. A new key goes after the last filled line of its section, before the blank line. The
// file's last line has no line end, so it must get one before y=2 can follow, and the CRLF style
// is kept.
TEST_F(PrivateProfile, WriteKeepsEveryOtherLineAsItWas) {
  Put("; keep me\r\n[ports]\r\nCOM1=sim\r\n\r\n[Tirnak]\r\nGain=3\r\n\r\n[zz]\r\nx = 1");
  ASSERT_TRUE(WritePrivateProfileString("tirnak", "gain", "6", file_));
  ASSERT_TRUE(WritePrivateProfileString("tirnak", "comport", "COM2", file_));
  ASSERT_TRUE(WritePrivateProfileString("zz", "y", "2", file_));
  EXPECT_EQ(Contents(),
            "; keep me\r\n[ports]\r\nCOM1=sim\r\n\r\n[Tirnak]\r\ngain=6\r\ncomport=COM2\r\n\r\n"
            "[zz]\r\nx = 1\r\ny=2\r\n");
}

// What a hostile settings file holds before Setup writes to it.
constexpr char kKept[] = "; my comment\n[ports]\nCOM1=sim\n[tirnak]\ngain=3\n[other]\nx=1\n";

// Sorted because a directory is listed in no particular order.
std::vector<std::string> FilesIn(const std::filesystem::path& dir) {
  std::vector<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir))
    names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Each of these could hang or mislead a simple reader: a FIFO without a writer blocks on open, and
// /dev/zero never ends. A read must give the default, and a write must fail with an error that
// names the file. Treating such a file as empty would let the write replace it.
TEST_F(PrivateProfile, AFileThatCannotBeReadIsNeitherReadNorReplaced) {
  namespace fs = std::filesystem;
  struct Case {
    const char* name;
    std::function<void(const std::string& file)> make;
    bool keepsText;  // the file's text must still be there afterwards
  };
  const Case cases[] = {
      {"a FIFO", [](const std::string& f) { ASSERT_EQ(::mkfifo(f.c_str(), 0600), 0); }, false},
      {"a link to /dev/zero", [](const std::string& f) { fs::create_symlink("/dev/zero", f); },
       false},
      {"a directory", [](const std::string& f) { fs::create_directory(f); }, false},
      {"over a megabyte",
       [](const std::string& f) {
         std::ofstream out(f, std::ios::binary);
         // The settings come first and the filler alone reaches the limit, so the file is over it.
         // A reader that merely stopped at the limit would still find COM1=sim and return "sim"
         // instead of "none".
         out << kKept << std::string(kMaxProfileBytes, ';') << "\n";
       },
       true},
  };
  for (const Case& c : cases) {
    // Removes a link itself and not its target, so /dev/zero is untouched.
    fs::remove_all(file_);
    c.make(file_);
    // The text is read only for the regular file, as reading the FIFO or /dev/zero here would
    // never return.
    const std::string before = c.keepsText ? Contents() : "";
    EXPECT_EQ(GetPrivateProfileString("ports", "COM1", "none", 16, file_), "none") << c.name;
    const auto error = WriteProfileStrings(file_, "tirnak", {{"comport", "COM2"}});
    ASSERT_TRUE(error) << c.name;
    EXPECT_NE(error->find(file_), std::string::npos) << c.name << ": " << *error;
    EXPECT_FALSE(WritePrivateProfileString("tirnak", "gain", "6", file_)) << c.name;
    if (c.keepsText) {
      EXPECT_EQ(Contents(), before) << c.name;
    }
    EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{"tirnak.ini"}) << c.name;
  }
}

// Mode 0200 allows writing but not reading. A writer that took the failed read for an empty file
// could still save, and would wipe the other sections and the comment.
TEST_F(PrivateProfile, AWriteOnlyFileIsNotWipedBySetup) {
  Put(kKept);
  ::chmod(file_.c_str(), 0200);
  if (::geteuid() == 0) {
    // Root reads anything: the check runs as nobody, who must own the file and the folder.
    ASSERT_EQ(::chown(dir_.c_str(), testsupport::kNobody, testsupport::kNobody), 0);
    ASSERT_EQ(::chown(file_.c_str(), testsupport::kNobody, testsupport::kNobody), 0);
  }
  const std::string file = file_;
  EXPECT_TRUE(testsupport::HoldsWithoutRoot([&file] {
    return WriteProfileStrings(file, "tirnak", {{"comport", "COM2"}, {"gain", "6"}}).has_value();
  }));
  ::chmod(file_.c_str(), 0600);
  // The mode is widened first because Contents could not open the file otherwise when the tests
  // run without root.
  EXPECT_EQ(Contents(), kKept);
  EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{"tirnak.ini"});
}

// The settings path is a link to real.ini. Renaming a new file over the link itself would turn it
// into a plain file and leave real.ini with the old text, so the write has to follow the link, and
// the new file has to take over mode 0640.
TEST_F(PrivateProfile, AWriteReplacesTheWholeFileKeepingItsModeAndLink) {
  namespace fs = std::filesystem;
  const fs::path real = dir_ / "real.ini";
  std::ofstream(real, std::ios::binary) << kKept;
  ::chmod(real.c_str(), 0640);
  fs::create_symlink(real, file_);
  const auto modeBefore = fs::status(real).permissions();
  ASSERT_EQ(WriteProfileStrings(file_, "TIRNAK", {{"comport", "COM2"}, {"gain", "6"}}),
            std::nullopt);
  EXPECT_TRUE(fs::is_symlink(file_)) << "the link stays a link";
  EXPECT_EQ(fs::status(real).permissions(), modeBefore);
  EXPECT_EQ(Contents(), "; my comment\n[ports]\nCOM1=sim\n[tirnak]\ngain=6\ncomport=COM2\n"
                        "[other]\nx=1\n");
  EXPECT_EQ(FilesIn(dir_), (std::vector<std::string>{"real.ini", "tirnak.ini"}));
}

TEST_F(PrivateProfile, AFullDiskDuringTheWriteLeavesTheOldFileWhole) {
  Put(kKept);
  const std::string file = file_;
  // A file size limit stands in for the full disk: writes past it fail (EFBIG).
  const pid_t pid = fork();
  // The limit and the ignored signal hold for the child only. SIGXFSZ would kill it at the limit;
  // ignored, the write returns an error instead.
  if (pid == 0) {
    ::signal(SIGXFSZ, SIG_IGN);
    // Leaves room for the old text and a few bytes more, so the write of 200 more characters fails
    // partway and not at its start.
    const rlimit limit{sizeof kKept + 8, sizeof kKept + 8};
    ::setrlimit(RLIMIT_FSIZE, &limit);
    const bool refused =
        WriteProfileStrings(file, "other", {{"long", std::string(200, 'v')}}).has_value();
    // _exit skips the destructors and exit handlers the child inherited, so only the parent cleans
    // up and reports results. The exit status carries the answer.
    _exit(refused ? 0 : 1);
  }
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the failed write is reported";
  EXPECT_EQ(Contents(), kKept);
  EXPECT_EQ(FilesIn(dir_), std::vector<std::string>{"tirnak.ini"}) << "no temporary file left";
}

}  // namespace
}  // namespace platform
