/*
 * Checks where the settings and data files are looked for among three directories (the program's
 * own, the user's and the installed data), and how those three follow from the program's path and
 * the environment. The fixture lays them out under a temporary root, and the tests plant files
 * there with Put before asking SettingsDir, PrepareSettingsFile or DirHolding. PrepareSettingsFile
 * changes what is on disk, so the order of calls within a test matters. The last test uses no
 * fixture: it changes HOME and XDG_CONFIG_HOME for the whole process and puts them back at its
 * end.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "program_files.h"
#include "temp_dir.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class ProgramFilesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    fs::create_directories(root_ / "bin");
    fs::create_directories(root_ / "share");
    // Each directory ends in a slash, since the tests append file names to it directly. The user's
    // directory is only named, not created, so PrepareSettingsFile has to make it.
    files_ = {(root_ / "bin/").string(), (root_ / "share/").string(),
              (root_ / "config/quenmark/").string()};
  }
  static void Put(const std::string& path, const std::string& text) {
    fs::create_directories(fs::path(path).parent_path());
    // The temporary stream is closed at the end of the statement, so the text is in the file
    // before the code under test looks at it.
    std::ofstream(path) << text;
  }
  static std::string Read(const std::string& path) {
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }
  quenmark::testing::TempDir dir_{"qm_files_"};
  // Must stay declared after dir_: members are initialised in that order, and this one reads dir_.
  fs::path root_ = dir_.Path();
  ProgramFiles files_;
};

struct Layout {
  const char* name;
  bool besideProgram, users, installed;
  const char* readFrom;  // "app", "user" or "data"
  const char* writeTo;   // "app" or "user"
};

class SettingsLocation : public ProgramFilesTest, public ::testing::WithParamInterface<Layout> {
 protected:
  std::string Dir(const std::string& which) const {
    return which == "app" ? files_.appDir : which == "user" ? files_.userDir : files_.dataDir;
  }
};

TEST_P(SettingsLocation, ReadsAndWritesTheRightFile) {
  const Layout& l = GetParam();
  if (l.besideProgram) Put(files_.appDir + "tirnak.ini", "[tirnak]\ngain=1\n");
  if (l.users) Put(files_.userDir + "tirnak.ini", "[tirnak]\ngain=2\n");
  if (l.installed) Put(files_.dataDir + "tirnak.ini", "[tirnak]\ngain=3\n[ports]\nCOM1=sim\n");
  // Asked before the file is prepared. In InstalledFirstRun the answer is the data directory; once
  // PrepareSettingsFile has copied the default, a user's file exists and the answer would be the
  // user's directory.
  EXPECT_EQ(SettingsDir(files_), Dir(l.readFrom));
  EXPECT_EQ(PrepareSettingsFile(files_), Dir(l.writeTo) + "tirnak.ini");
}

INSTANTIATE_TEST_SUITE_P(
    Layouts, SettingsLocation,
    ::testing::Values(Layout{"PortableCopy", true, true, true, "app", "app"},
                      Layout{"InstalledWithUsersFile", false, true, true, "user", "user"},
                      Layout{"InstalledFirstRun", false, false, true, "data", "user"},
                      Layout{"NothingAnywhere", false, false, false, "data", "user"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(ProgramFilesTest, TheUsersFileStartsAsACopyOfTheDefaultAndIsThenKept) {
  const std::string installed = "; default\n[tirnak]\ncomport=COM1\n[ports]\nCOM1=sim\n";
  Put(files_.dataDir + "tirnak.ini", installed);
  const std::string user = PrepareSettingsFile(files_);
  EXPECT_EQ(Read(user), installed);

  Put(user, "[tirnak]\ngain=9\n");
  EXPECT_EQ(PrepareSettingsFile(files_), user);
  EXPECT_EQ(Read(user), "[tirnak]\ngain=9\n") << "an existing file is never replaced";
}

TEST_F(ProgramFilesTest, WithoutADefaultOnlyTheDirectoryIsMade) {
  const std::string user = PrepareSettingsFile(files_);
  EXPECT_TRUE(fs::is_directory(files_.userDir));
  EXPECT_FALSE(fs::exists(user));
}

TEST_F(ProgramFilesTest, DataFilesBesideTheProgramWinOverTheInstalledOnes) {
  Put(files_.dataDir + "tirnak.cld", "installed");
  EXPECT_EQ(DirHolding(files_, "tirnak.cld"), files_.dataDir);
  Put(files_.appDir + "tirnak.cld", "beside");
  EXPECT_EQ(DirHolding(files_, "tirnak.cld"), files_.appDir);
  // A directory of that name is no file.
  fs::create_directories(files_.appDir + "tirnak.html");
  // Neither directory holds a file of that name, so the data directory is also the answer when
  // nothing is found.
  EXPECT_EQ(DirHolding(files_, "tirnak.html"), files_.dataDir);
}

TEST(LocateProgramFiles, DataBesideBinAndTheUsersConfigurationHome) {
  // The values are copied because setenv may invalidate what getenv returned. The old pointers
  // serve later only as null tests, which tell a variable that was unset from one that was empty.
  const char* oldConfig = std::getenv("XDG_CONFIG_HOME");
  const std::string savedConfig = oldConfig ? oldConfig : "";
  const char* oldHome = std::getenv("HOME");
  const std::string savedHome = oldHome ? oldHome : "";

  ::setenv("HOME", "/home/someone", 1);
  ::setenv("XDG_CONFIG_HOME", "/elsewhere/config", 1);
  ProgramFiles f = LocateProgramFiles("/opt/q/bin");
  EXPECT_EQ(f.appDir, "/opt/q/bin/");
  EXPECT_EQ(f.dataDir, "/opt/q/share/quenmark/");
  EXPECT_EQ(f.userDir, "/elsewhere/config/quenmark/");
  // A relative XDG_CONFIG_HOME does not count.
  ::setenv("XDG_CONFIG_HOME", "config", 1);
  EXPECT_EQ(LocateProgramFiles("/opt/q/bin/").userDir, "/home/someone/.config/quenmark/");
  ::unsetenv("XDG_CONFIG_HOME");
  EXPECT_EQ(LocateProgramFiles("/opt/q/bin/").userDir, "/home/someone/.config/quenmark/");

  oldConfig ? ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1) : ::unsetenv("XDG_CONFIG_HOME");
  oldHome ? ::setenv("HOME", savedHome.c_str(), 1) : ::unsetenv("HOME");
}

}  // namespace
}  // namespace platform
