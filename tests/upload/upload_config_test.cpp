/*
 * Feeds ReadUploadConfig an INI file and an argument list and checks the merged settings, the
 * arguments handed back and the one-line error. Each test writes its own station.ini into a new
 * directory. The option prefix tells the station's command line (upload-) from the upload
 * command's own (none).
 */
#include "upload_config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>

namespace upload {
namespace {

using ::testing::HasSubstr;

class UploadConfigTest : public ::testing::Test {
 protected:
  UploadConfigTest() {
    char pattern[] = "/tmp/quenmark-upload-config-XXXXXX";
    dir_ = ::mkdtemp(pattern);
    ini_ = dir_ + "/station.ini";
  }
  ~UploadConfigTest() override { std::filesystem::remove_all(dir_); }
  void Write(const std::string& text) { std::ofstream(ini_) << text; }

  std::string dir_, ini_;
};

// Complete enough to pass, so the tests put lines before it or options beside it. It sets no port,
// delay or bandwidth; those come from options or defaults.
constexpr char kStation[] =
    "[capture]\noutput=/var/lib/quenmark\n"
    "[upload]\nhost=sftp.example.org\nuser=S000123\nkey=/etc/quenmark/upload_key\n"
    "known_hosts=/etc/quenmark/known_hosts\ninstrument_id=172\n";

TEST_F(UploadConfigTest, ReadsTheSectionTakesItsOptionsAndLeavesTheOtherArguments) {
  Write(kStation);
  // Both spellings of an option occur, with the value as the next word and after an equals sign.
  // --port lacks the prefix, so it comes back in rest with its value.
  const auto read = ReadUploadConfig(
      {"--port", "sim", "--upload-bandwidth-kbps", "50", "--upload-port=2222", "--boot", "FALSE"},
      ini_, "upload-");
  ASSERT_TRUE(read.Ok()) << read.error;
  const UploadConfig& c = read.config;
  EXPECT_TRUE(c.Enabled());
  EXPECT_EQ(c.host, "sftp.example.org");
  EXPECT_EQ(c.port, 2222);
  EXPECT_EQ(c.user, "S000123");
  EXPECT_EQ(c.instrumentId, "172");
  EXPECT_EQ(c.bandwidthKbps, 50);
  // Set nowhere above, so this is the default; output below is taken from [capture].
  EXPECT_EQ(c.delayMinutes, 5);
  EXPECT_EQ(c.remoteDir, "");
  EXPECT_EQ(c.output, "/var/lib/quenmark");
  EXPECT_EQ(read.rest, (std::vector<std::string>{"--port", "sim", "--boot", "FALSE"}));

  // quenmark upload's own options carry no prefix, and name the output directory.
  const auto own = ReadUploadConfig({"--port", "22", "--output", "/tmp/x", "--list"}, ini_, "");
  // Without a prefix, --port is the upload port, and --output wins over the [capture] value.
  ASSERT_TRUE(own.Ok()) << own.error;
  EXPECT_EQ(own.config.port, 22);
  EXPECT_EQ(own.config.output, "/tmp/x");
  EXPECT_EQ(own.rest, std::vector<std::string>{"--list"});
}

TEST_F(UploadConfigTest, WithoutAHostNothingIsUploadedAndNothingIsRequired) {
  Write("[capture]\nport=sim\n");
  const auto read = ReadUploadConfig({}, ini_, "upload-");
  ASSERT_TRUE(read.Ok()) << read.error;
  EXPECT_FALSE(read.config.Enabled());
}

TEST_F(UploadConfigTest, RefusesBadValuesAndMissingKeysWithOneLine) {
  const struct {
    const char* ini;
    std::vector<std::string> args;
    const char* expected;
  } cases[] = {
      {"port=0\n", {}, "[upload] port=0: takes a TCP port"},
      {"bandwidth_kbps=0\n", {}, "bandwidth_kbps=0: takes 1 to 1000000"},
      {"delay_minutes=-1\n", {}, "delay_minutes=-1: takes 0 to 1440"},
      {"instrument_id=12a\n", {}, "instrument_id=12a: takes the instrument's number"},
      {"user=S 1\n", {}, "user=S 1: takes the station's account"},
      {"", {"--upload-delay-minutes"}, "--upload-delay-minutes needs a value"},
      {"", {"--upload-port", "x"}, "--upload-port x: takes a TCP port"},
  };
  for (const auto& c : cases) {
    // The bad line stands in an [upload] section ahead of the good one, so user=S 1 is met before
    // user=S000123.
    Write(std::string("[upload]\n") + c.ini + kStation);  // the first value of a key counts
    const auto read = ReadUploadConfig(c.args, ini_, "upload-");
    EXPECT_THAT(read.error, HasSubstr(c.expected)) << c.ini;
  }
  // The user is given, so the error names the three keys still missing, in one line.
  Write("[upload]\nhost=h\nuser=S1\n");
  EXPECT_EQ(ReadUploadConfig({}, ini_, "upload-").error,
            "[upload] with a host needs key, known_hosts, instrument_id");
}

}  // namespace
}  // namespace upload
