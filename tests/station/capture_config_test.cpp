/*
 * Checks how a capture configuration is put together from built-in defaults, an ini file and
 * command-line options, and how bad input is refused. Each reading test hands ReadCaptureConfig an
 * argument list and the path of the default file, then looks at the result: Ok() with a filled
 * config, or an error text. The fixture supplies ini files in a temporary directory and a path
 * where no file exists, so that the defaults do not depend on the machine. The last two tests need
 * no fixture, as they check the packaged station.ini and the options text.
 */
#include "capture_config.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace station {
namespace {

namespace fs = std::filesystem;

// The process id in the directory name keeps test processes running at the same time apart. Within
// one process the tests reuse the name in turn, which works because TearDown removes the whole
// directory.
class CaptureConfigTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() / ("capture_config_" + std::to_string(::getpid()));
    fs::create_directories(dir_);
  }
  void TearDown() override { fs::remove_all(dir_); }
  // The temporary stream closes at the end of its statement, so the text is written out before the
  // caller gets the path.
  std::string Ini(const std::string& name, const std::string& text) {
    const fs::path path = dir_ / name;
    std::ofstream(path) << text;
    return path.string();
  }
  std::string Missing() const { return (dir_ / "absent.ini").string(); }
  fs::path dir_;
};

// A missing default file is no error, whereas a missing file named with --config is one (see the
// bad values below).
TEST_F(CaptureConfigTest, DefaultsWithoutAFile) {
  const ConfigResult r = ReadCaptureConfig({}, Missing());
  ASSERT_TRUE(r.Ok()) << r.error;
  const CaptureConfig& c = r.config;
  EXPECT_EQ(c.configFile, "");
  EXPECT_EQ(c.port, "COM1");
  EXPECT_TRUE(c.boot);
  EXPECT_EQ(c.centre, 1000.0);
  EXPECT_EQ(c.scanWidthCode, 0);
  EXPECT_EQ(c.displayGain, 0);
  // 0 stands for "not given"; ColumnInterval then takes the interval that belongs to the span.
  EXPECT_EQ(c.interval, 0);
  EXPECT_EQ(ColumnInterval(c), 1) << "the span's own";
  EXPECT_EQ(c.inputGain, 0);
  EXPECT_EQ(c.output, ".");
  EXPECT_EQ(c.grabMinutes, 10);
  EXPECT_EQ(c.grabColumns, 632);
  EXPECT_EQ(c.timeZone, TimeZone::Utc);
}

TEST_F(CaptureConfigTest, FileValuesAndOptionsThatWin) {
  const std::string ini = Ini("station.ini",
                              "[tirnak]\ncomport=COM2\n\n[Capture]\nPORT=sim:signal=tone:1010\n"
                              "boot=false\ncentre=1010.5\nspan=2.5\ndisplay_gain=-30\n"
                              "interval=4\ninput_gain=7\noutput=/tmp\ngrab_minutes=15\n"
                              "grab_columns=300\ntimezone=Local\n");
  ConfigResult r = ReadCaptureConfig({"--config", ini}, Missing());
  ASSERT_TRUE(r.Ok()) << r.error;
  EXPECT_EQ(r.config.configFile, ini);
  EXPECT_EQ(r.config.port, "sim:signal=tone:1010");
  EXPECT_FALSE(r.config.boot);
  EXPECT_EQ(r.config.centre, 1010.5);
  // The span is kept as a code, not in Hz: 40 Hz is 1 and 2.5 Hz is 5, four halvings further on.
  EXPECT_EQ(r.config.scanWidthCode, 5);
  // Display gain is kept in steps of 10, so -30 becomes -3 and 90 becomes 9.
  EXPECT_EQ(r.config.displayGain, -3);
  EXPECT_EQ(r.config.interval, 4);
  EXPECT_EQ(r.config.inputGain, 7);
  EXPECT_EQ(r.config.output, "/tmp");
  EXPECT_EQ(r.config.grabMinutes, 15);
  EXPECT_EQ(r.config.grabColumns, 300);
  EXPECT_EQ(r.config.timeZone, TimeZone::Local);

  // --span stands before --config and still wins over the file's 2.5, so precedence does not
  // follow the order of the arguments. Both the "--key value" and "--key=value" forms are used.
  r = ReadCaptureConfig({"--span", "40", "--config=" + ini, "--boot=TRUE", "--display-gain", "90",
                         "--grab-minutes", "60", "--timezone", "utc", "--port", "COM3"},
                        Missing());
  ASSERT_TRUE(r.Ok()) << r.error;
  EXPECT_EQ(r.config.scanWidthCode, 1);
  EXPECT_EQ(ColumnInterval(r.config), 4) << "given in the file";
  EXPECT_TRUE(r.config.boot);
  EXPECT_EQ(r.config.displayGain, 9);
  EXPECT_EQ(r.config.grabMinutes, 60);
  EXPECT_EQ(r.config.timeZone, TimeZone::Utc);
  EXPECT_EQ(r.config.port, "COM3");
  EXPECT_EQ(r.config.inputGain, 7) << "the file's value where no option is given";

  // Without --config the default file is read.
  r = ReadCaptureConfig({}, ini);
  ASSERT_TRUE(r.Ok()) << r.error;
  EXPECT_EQ(r.config.interval, 4);
}

TEST_F(CaptureConfigTest, EveryBadValueIsOneLineNamingItsKey) {
  const std::string file = Ini("file.ini", "[capture]\nspan=30\n");
  struct Case {
    const char* name;
    std::vector<std::string> args;
    std::string mentions;
  };
  // Several values sit just past a limit or break one rule alone. 65536 is a power of two, so it
  // is refused for its size; 100 is a whole step of 10, but one above the accepted 90; 633 is one
  // more than the default 632 columns; and 7 does not divide the 1440 minutes of a day.
  const std::vector<Case> cases = {
      {"span not a width", {"--span", "30"}, "--span 30"},
      {"span in the file", {"--config", file}, "span=30"},
      {"centre below 0", {"--centre", "-1"}, "--centre"},
      {"centre above 4000", {"--centre", "4000.5"}, "--centre"},
      {"centre with a unit", {"--centre", "1000Hz"}, "--centre"},
      {"boot maybe", {"--boot", "maybe"}, "TRUE or FALSE"},
      {"display gain off step", {"--display-gain", "15"}, "--display-gain"},
      {"display gain too high", {"--display-gain", "100"}, "--display-gain"},
      {"interval not a power of two", {"--interval", "3"}, "--interval"},
      {"interval too long", {"--interval", "65536"}, "--interval"},
      {"input gain 16", {"--input-gain", "16"}, "--input-gain"},
      {"input gain negative", {"--input-gain", "-1"}, "--input-gain"},
      {"output a file", {"--output", file}, "not a directory"},
      {"grab minutes not dividing a day", {"--grab-minutes", "7"}, "--grab-minutes"},
      {"grab minutes 0", {"--grab-minutes", "0"}, "--grab-minutes"},
      {"grab columns 0", {"--grab-columns", "0"}, "--grab-columns"},
      {"grab columns too many", {"--grab-columns", "633"}, "--grab-columns"},
      {"time zone", {"--timezone", "CET"}, "UTC or local"},
      {"unknown option", {"--colour", "red"}, "--colour"},
      {"stray word", {"now"}, "now"},
      {"option without value", {"--port"}, "needs a value"},
      {"missing config", {"--config", Missing()}, "absent.ini"},
  };
  for (const Case& c : cases) {
    const ConfigResult r = ReadCaptureConfig(c.args, Missing());
    EXPECT_FALSE(r.Ok()) << c.name;
    EXPECT_NE(r.error.find(c.mentions), std::string::npos) << c.name << ": " << r.error;
    EXPECT_EQ(r.error.find('\n'), std::string::npos) << c.name;
  }
}

TEST(CaptureConfigExample, TheShippedStationIniIsValid) {
  const ConfigResult r =
      ReadCaptureConfig({"--config", QM_SOURCE_DIR "/packaging/station.ini"}, "");
  ASSERT_TRUE(r.Ok()) << r.error;
  EXPECT_EQ(r.config.port, "/dev/ttyUSB0");
  EXPECT_EQ(r.config.scanWidthCode, 2);
  // Code 2 gives 4 where code 0 gave 1 in the defaults test.
  EXPECT_EQ(ColumnInterval(r.config), 4) << "no interval given: the span's";
}

// The space added to each name stops a longer option with the same beginning from counting as a
// match. The list is kept by hand, so a new option is checked only once it is added here.
TEST(CaptureOptionsText, ListsEveryKeyAsAnOption) {
  for (const char* option :
       {"--config", "--port", "--boot", "--centre", "--span", "--display-gain", "--interval",
        "--input-gain", "--output", "--grab-minutes", "--grab-columns", "--timezone"})
    EXPECT_NE(CaptureOptionsText().find(std::string(option) + " "), std::string::npos) << option;
}

}  // namespace
}  // namespace station
