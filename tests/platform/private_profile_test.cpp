#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "private_profile.h"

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

TEST_F(PrivateProfile, WriteKeepsEveryOtherLineAsItWas) {
  Put("; keep me\r\n[ports]\r\nCOM1=sim\r\n\r\n[Tirnak]\r\nGain=3\r\n\r\n[zz]\r\nx = 1");
  ASSERT_TRUE(WritePrivateProfileString("tirnak", "gain", "6", file_));
  ASSERT_TRUE(WritePrivateProfileString("tirnak", "comport", "COM2", file_));
  ASSERT_TRUE(WritePrivateProfileString("zz", "y", "2", file_));
  EXPECT_EQ(Contents(),
            "; keep me\r\n[ports]\r\nCOM1=sim\r\n\r\n[Tirnak]\r\ngain=6\r\ncomport=COM2\r\n\r\n"
            "[zz]\r\nx = 1\r\ny=2\r\n");
}

}  // namespace
}  // namespace platform
