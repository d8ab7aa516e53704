/*
 * Checks how a port name becomes a device. ResolvePort turns COM1 to COM4 into a device string,
 * taking the environment first, then the [ports] section of tirnak.ini, then the matching
 * /dev/ttyS path; DeviceFactory opens such a string as the simulated board or as a terminal, and
 * OpenPort joins the two steps. A failure gives a null device and a message, so the tests look at
 * both. Environment variables belong to the whole process, so the tests that resolve ports hold a
 * PortEnvironment, which starts them from unset variables.
 */
#include "device_factory.h"
#include "env_guard.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <random>
#include <stdexcept>

#include "clock.h"
#include "pty_pair.h"

namespace platform {
namespace {

// Clears QUENMARK_COM1..4 for the test and puts back what was there.
class PortEnvironment {
 public:
  PortEnvironment() {
    for (const auto& guard : guards_) guard.Unset();
  }
  void Set(int n, const std::string& value) { guards_[n - 1].Set(value); }

 private:
  using Guard = quenmark::testing::EnvGuard;
  Guard guards_[4] = {Guard{"QUENMARK_COM1"}, Guard{"QUENMARK_COM2"}, Guard{"QUENMARK_COM3"},
                      Guard{"QUENMARK_COM4"}};
};

class ResolvePortTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("ports-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  // The stream is a temporary that closes at the end of the statement, so the text is in the file
  // before ResolvePort reads it. A second call replaces the file.
  void WriteIni(const std::string& text) { std::ofstream(dir_ / "tirnak.ini") << text; }
  std::string AppDir() const { return dir_.string(); }

  // Built before SetUp runs, so a variable from the developer's shell cannot override the file or
  // the default under test.
  PortEnvironment env_;
  std::filesystem::path dir_;
};

TEST_F(ResolvePortTest, DefaultsToTheMatchingTtyS) {
  // Letter case is ignored, but the rest must match exactly: a number outside 1 to 4, a second
  // digit or a trailing space gives no port.
  const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
      {"COM1", "/dev/ttyS0"}, {"com2", "/dev/ttyS1"},  {"Com3", "/dev/ttyS2"},
      {"cOM4", "/dev/ttyS3"}, {"COM5", std::nullopt},  {"COM0", std::nullopt},
      {"COM", std::nullopt},  {"", std::nullopt},      {"COM12", std::nullopt},
      {"LPT1", std::nullopt}, {"COM1 ", std::nullopt}, {"/dev/ttyS0", std::nullopt},
  };
  for (const auto& [name, expected] : cases)
    EXPECT_EQ(ResolvePort(name, AppDir()), expected) << name;
}

TEST_F(ResolvePortTest, PortsSectionMapsNamesElsewhere) {
  // Section and key names match in any letter case, and the second = on the COM3 line stays part
  // of the value. COM1 has no entry and falls back to the default; comport in the other section
  // plays no part.
  WriteIni(
      "[tirnak]\ncomport=COM2\n\n[Ports]\ncom2 = /dev/ttyUSB0\nCOM3=sim:noise,level=3\nCOM4=\n");
  EXPECT_EQ(ResolvePort("COM1", AppDir()), "/dev/ttyS0");
  EXPECT_EQ(ResolvePort("COM2", AppDir()), "/dev/ttyUSB0");
  EXPECT_EQ(ResolvePort("COM3", AppDir()), "sim:noise,level=3");
  EXPECT_EQ(ResolvePort("COM4", AppDir()), std::nullopt) << "an empty mapping maps to nothing";
  EXPECT_EQ(ResolvePort("COM2", AppDir() + "/"), "/dev/ttyUSB0") << "trailing slash";
}

TEST_F(ResolvePortTest, TheEnvironmentWinsOverFileAndDefault) {
  WriteIni("[ports]\nCOM1=/dev/ttyUSB0\nCOM2=/dev/ttyUSB1\n");
  env_.Set(1, "sim");
  env_.Set(3, "/dev/pts/7");
  // A variable set to nothing still counts as set: COM2 resolves to no port instead of falling
  // back to /dev/ttyUSB1 from the file.
  env_.Set(2, "");
  EXPECT_EQ(ResolvePort("COM1", AppDir()), "sim");
  EXPECT_EQ(ResolvePort("COM2", AppDir()), std::nullopt);
  EXPECT_EQ(ResolvePort("com3", AppDir()), "/dev/pts/7");
  EXPECT_EQ(ResolvePort("COM4", AppDir()), "/dev/ttyS3");
}

TEST_F(ResolvePortTest, AVeryLongMappingIsNotCut) {
  const std::string longPath = "/dev/" + std::string(600, 'x');
  WriteIni("[ports]\nCOM1=" + longPath + "\n");
  EXPECT_EQ(ResolvePort("COM1", AppDir()), longPath);
}

// A device that the fake opener hands out.
class NullDevice final : public SerialDevice {
 public:
  bool SetLineRate(std::uint32_t r) override { return rate_ = r, true; }
  std::uint32_t LineRate() const override { return rate_; }
  bool SetDtrRts(bool) override { return true; }
  std::size_t Read(std::uint8_t*, std::size_t) override { return 0; }
  std::size_t Write(const std::uint8_t*, std::size_t n) override { return n; }
  std::size_t OutputPending() override { return 0; }
  void DiscardInput() override {}
  void DiscardOutput() override {}
  bool TakeBreak() override { return false; }
  void WaitForInput(Micros) override {}
  bool HungUp() const override { return false; }
  bool TakeHangUp() override { return false; }
  bool IsOpen() const override { return true; }
  void Close() override {}

 private:
  std::uint32_t rate_ = 9600;
};

TEST(DeviceFactory, DeviceStringsGiveADeviceOrAMessage) {
  VirtualClock clock;
  std::string lastOptions;
  // The opener picks its outcome from the option text: null with a message, null without one, an
  // exception, or a device. The factory has to turn the first three into a null device with a
  // message, supplying its own for the silent case.
  DeviceFactory withBoard(
      clock,
      [&](const std::string& options, Clock&, std::string& error) -> std::unique_ptr<SerialDevice> {
        lastOptions = options;
        if (options == "refuse") {
          error = "unknown option refuse";
          return nullptr;
        }
        if (options == "silent") return nullptr;
        if (options == "throw") throw std::runtime_error("board exploded");
        return std::make_unique<NullDevice>();
      });
  DeviceFactory withoutBoard(clock);

  struct Case {
    DeviceFactory* factory;
    std::string device;
    bool opens;
    std::string errorContains;
  };
  const std::vector<Case> cases = {
      {&withBoard, "sim", true, ""},
      {&withBoard, "sim:fast,noise=2", true, ""},
      {&withBoard, "sim:refuse", false, "unknown option refuse"},
      {&withBoard, "sim:silent", false, "could not be opened"},
      {&withBoard, "sim:throw", false, "board exploded"},
      {&withoutBoard, "sim", false, "the simulated board is not available"},
      {&withoutBoard, "sim:fast", false, "the simulated board is not available"},
      {&withBoard, "simulator", false, "is not a device"},
      {&withBoard, "", false, "is not a device"},
      {&withBoard, "COM1", false, "is not a device"},
      {&withBoard, "ttyUSB0", false, "is not a device"},
      {&withBoard, "io", false, "console loader"},
      {&withBoard, "/nonexistent/tty", false, "/nonexistent/tty"},
      {&withBoard, "/dev/null", false, "not a serial device"},
  };
  for (const Case& c : cases) {
    std::string error;
    auto device = c.factory->Open(c.device, error);
    EXPECT_EQ(device != nullptr, c.opens) << c.device << ": " << error;
    if (!c.opens) {
      EXPECT_NE(error.find(c.errorContains), std::string::npos) << error;
    }
  }
  // Only the first colon ends the sim prefix; a later one reaches the opener as part of the
  // options.
  std::string error;
  ASSERT_TRUE(withBoard.Open("sim:a=1:b", error));
  EXPECT_EQ(lastOptions, "a=1:b");
}

TEST(DeviceFactory, RandomDeviceStringsAndPortNamesFailCleanly) {
  PortEnvironment env;
  // The fixed seed repeats the same strings on each run, so a failing round can be reproduced.
  std::mt19937 random(99);
  VirtualClock clock;
  DeviceFactory factory(clock);
  for (int round = 0; round < 2000; ++round) {
    std::string text(std::uniform_int_distribution<int>(0, 12)(random), ' ');
    // Zero is left out because an environment value ends at its first zero byte.
    for (char& c : text) c = static_cast<char>(std::uniform_int_distribution<int>(1, 255)(random));
    if (!text.empty() && text[0] == '/') text[0] = 'x';  // no random paths are opened
    std::string error;
    EXPECT_EQ(factory.Open(text, error), nullptr);
    EXPECT_FALSE(error.empty());
    // Every port the name might resolve to maps to something that cannot open.
    for (int n = 1; n <= 4; ++n) env.Set(n, text);
    // Cleared so that the message left by Open cannot pass for one from OpenPort.
    error.clear();
    EXPECT_EQ(factory.OpenPort(text, "/nonexistent-dir", error), nullptr);
    EXPECT_FALSE(error.empty());
  }
}

TEST(DeviceFactory, OpensAPseudoTerminalAndTheNamesMappedToIt) {
  PortEnvironment env;
  testsupport::PtyPair pty(/*flags=*/0);
  ASSERT_TRUE(pty.ok());
  const std::string slave = pty.slave();

  VirtualClock clock;
  DeviceFactory factory(clock);
  std::string error;
  // The returned device is a temporary, destroyed before the same terminal is opened again through
  // COM2.
  EXPECT_TRUE(factory.Open(slave, error)) << error;

  env.Set(2, slave);
  env.Set(3, "");
  env.Set(4, "/nonexistent/tty");
  EXPECT_TRUE(factory.OpenPort("com2", "/nonexistent-dir", error)) << error;
  // A port name mapped to nothing and a name that is no port get different messages; COM4 does
  // resolve, and fails when its path is opened.
  const std::vector<std::pair<std::string, std::string>> failing = {
      {"COM3", "mapped to no device"},
      {"COM4", "/nonexistent/tty"},
      {"COM9", "not a port name"},
      {"", "not a port name"},
  };
  for (const auto& [name, contains] : failing) {
    error.clear();
    EXPECT_FALSE(factory.OpenPort(name, "/nonexistent-dir", error)) << name;
    EXPECT_NE(error.find(contains), std::string::npos) << name << ": " << error;
  }
  pty.CloseMaster();
}

}  // namespace
}  // namespace platform
