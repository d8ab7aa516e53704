// Whole files replaced at once: the new bytes or the old file, never a part; the reason of a
// failure in words; what the old file was (its mode, a link to it) kept.
#include "whole_file.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "file_size_limit.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

class WholeFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("whole_file_" + std::to_string(::getpid()));
    fs::remove_all(dir_);
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  std::string Path(const std::string& name) const { return (dir_ / name).string(); }
  static std::string Read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
  }
  // Nothing but the named files: no temporary one left behind.
  std::vector<std::string> Names() const {
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir_)) names.push_back(e.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
  }
  fs::path dir_;
};

TEST_F(WholeFileTest, ReplacesKeepingTheModeAndALinkToIt) {
  const std::string path = Path("settings.ini");
  ASSERT_EQ(WriteWholeFile(path, "old"), std::nullopt);
  ASSERT_EQ(::chmod(path.c_str(), 0600), 0);
  fs::create_symlink(path, Path("link.ini"));

  EXPECT_EQ(WriteWholeFile(Path("link.ini"), "new contents"), std::nullopt);
  EXPECT_EQ(Read(path), "new contents");
  EXPECT_TRUE(fs::is_symlink(Path("link.ini"))) << "the link stays";
  struct stat st {};
  ASSERT_EQ(::stat(path.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 07777, 0600u);
  EXPECT_EQ(Names(), (std::vector<std::string>{"link.ini", "settings.ini"}));
}

TEST_F(WholeFileTest, AFailedWriteLeavesTheOldFileWholeAndSaysWhy) {
  const std::string path = Path("picture.bmp");
  const std::string old(5000, 'o');
  ASSERT_EQ(WriteWholeFile(path, old), std::nullopt);
  std::optional<std::string> why;
  {
    const testsupport::FileSizeLimit full(1000);
    why = WriteWholeFile(path, std::string(4000, 'n'));
  }
  EXPECT_EQ(why, std::optional<std::string>("File too large"));
  EXPECT_EQ(Read(path), old);
  EXPECT_EQ(Names(), std::vector<std::string>{"picture.bmp"});

  // Written in pieces: nothing reaches the file until the commit, and a writer given up
  // leaves it as it was.
  {
    WholeFileWriter writer(path);
    ASSERT_TRUE(writer.Write("row 1\n"));
    EXPECT_EQ(Read(path), old);
  }
  EXPECT_EQ(Read(path), old);
  EXPECT_EQ(Names(), std::vector<std::string>{"picture.bmp"});
}

TEST_F(WholeFileTest, WhatIsNoRegularFileOrHasNoRoomBesideItIsRefused) {
  fs::create_directory(Path("folder"));
  EXPECT_EQ(WriteWholeFile(Path("folder"), "x"),
            std::optional<std::string>("it is not a regular file"));
  EXPECT_TRUE(fs::is_directory(Path("folder")));
  const auto why = WriteWholeFile(Path("missing/file"), "x");
  ASSERT_TRUE(why.has_value());
  EXPECT_EQ(*why, "cannot make a file beside it: No such file or directory");
}

}  // namespace
}  // namespace platform
