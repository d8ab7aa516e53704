// The built quenmark capture as a process, for a few seconds of real time on the simulated
// board: settings it refuses, SIGTERM and SIGHUP.
#include <fcntl.h>
#include <gtest/gtest.h>

#include "child_process.h"

#include "drf_dump.h"
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace cli {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class CaptureBinaryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    out_ = fs::path(dir_.path().toStdString()) / "out";
    fs::create_directories(out_);
  }

  // Starts quenmark capture with args; its stdout and stderr go to files in the directory.
  pid_t Launch(const std::vector<std::string>& args) {
    std::vector<std::string> words = {QUENMARK_BIN, "capture"};
    words.insert(words.end(), args.begin(), args.end());
    return quenmark::testing::StartProcess(words, dir_.path().toStdString() + "/stdout.txt",
                                           dir_.path().toStdString() + "/stderr.txt",
                                           {{"QT_QPA_PLATFORM", "offscreen"}});
  }
  // The exit code, or -1 when it did not end within the guard (then it is killed).
  static int Wait(pid_t pid, std::chrono::seconds guard = std::chrono::seconds(30)) {
    return quenmark::testing::WaitForProcess(pid, guard);
  }
  std::string Stdout() const { return ReadText(dir_.path().toStdString() + "/stdout.txt"); }
  std::string Stderr() const { return ReadText(dir_.path().toStdString() + "/stderr.txt"); }
  // The files under the output directory.
  std::vector<fs::path> Written() const {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(out_))
      if (e.is_regular_file()) files.push_back(e.path());
    return files;
  }
  fs::path DayFile(const std::string& extension, const std::string& suffix = "") const {
    for (const auto& e : fs::directory_iterator(out_))
      if (e.is_directory()) return e.path() / (e.path().filename().string() + suffix + extension);
    return {};
  }

  QTemporaryDir dir_;
  fs::path out_;
};

TEST_F(CaptureBinaryTest, RefusedSettingsAreOneLineAndWriteNothing) {
  const std::string bad = (fs::path(dir_.path().toStdString()) / "bad.ini").string();
  std::ofstream(bad) << "[capture]\ninterval=3\n";
  const std::vector<std::vector<std::string>> cases = {
      {"--span", "30"},
      {"--grab-minutes", "7"},
      {"--config", bad},
      {"--config", "/nonexistent/station.ini"},
      {"--centre"},
      {"--colour", "red"},
      // An argument cannot forge a second line, and a port name with a line break is refused
      // before it reaches any file.
      {"--grab-minutes", "5\nquenmark capture: all fine"},
      {"--port", "sim\n[ports]"},
  };
  for (std::vector<std::string> args : cases) {
    args.insert(args.end(), {"--output", out_.string(), "--port", "sim"});
    EXPECT_EQ(Wait(Launch(args)), 1) << args[0];
    const std::string err = Stderr();
    EXPECT_EQ(err.rfind("quenmark capture: ", 0), 0u) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(Stdout(), "");
    EXPECT_TRUE(Written().empty()) << args[0];
  }
}

TEST_F(CaptureBinaryTest, APortThatCannotExistIsOneLineNamingItAndWritesNothing) {
  struct Case {
    std::string port;
    std::string named;  // what the line must show of it
  };
  const Case cases[] = {
      {"COM7", "COM7"},
      {"sim:signal=bogus", "unknown signal 'bogus'"},
      {"sim:signal=wav:/nonexistent/missing.wav", "/nonexistent/missing.wav"},
      {"sim:answer=maybe", "sim:answer=maybe"},
      {"/dev/ttyS97", "/dev/ttyS97 does not exist"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Wait(Launch({"--port", c.port, "--output", out_.string()}), std::chrono::seconds(10)),
              1)
        << c.port;
    const std::string err = Stderr();
    EXPECT_EQ(err.rfind("quenmark capture: the port " + c.port + " ", 0), 0u) << err;
    EXPECT_NE(err.find(c.named), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_EQ(err.find("COM port COM1"), std::string::npos) << err;
    EXPECT_EQ(Stdout(), "") << c.port;
    EXPECT_TRUE(Written().empty()) << c.port;
  }
}

TEST_F(CaptureBinaryTest, ADeviceNotThereYetIsTriedAgainUnderItsOwnName) {
  // A USB adapter not plugged in yet: the run goes on, and says so naming the device.
  const pid_t pid = Launch({"--port", "/dev/ttyUSB97", "--output", out_.string()});
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  while (Stderr().find("trying again") == std::string::npos && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(Wait(pid), 0);
  const std::string err = Stderr();
  EXPECT_NE(err.find("/dev/ttyUSB97 did not open; trying again"), std::string::npos) << err;
  EXPECT_EQ(err.find("COM port COM1"), std::string::npos) << err;
}

TEST_F(CaptureBinaryTest, HangUpReopensTheLogAndTerminateStopsCleanly) {
  const pid_t pid = Launch({"--port", "sim", "--output", out_.string(), "--boot", "TRUE"});
  // The boot and a few ticks.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  ASSERT_EQ(::kill(pid, SIGHUP), 0);
  // Rows come once the window is full of fresh samples (later under the sanitizers): ticks
  // after the reopen until the CSV holds three.
  const auto rows = [this] {
    const fs::path csv = DayFile(".csv");
    if (!fs::exists(csv)) return std::ptrdiff_t{0};
    const std::string text = ReadText(csv);
    return std::count(text.begin(), text.end(), '\n') - 1;
  };
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (rows() < 3 && std::chrono::steady_clock::now() < until)
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(Wait(pid), 0) << Stderr();
  // A station on the simulated board says so, at the start and in each status line.
  EXPECT_EQ(Stderr(),
            "quenmark capture: the port sim is the simulated board, not a receiver: what is "
            "recorded is made up\n");
  const std::string out = Stdout();
  // The first line is there from the start: the port, the output directory, the next grab.
  const std::string startLine = out.substr(0, out.find('\n'));
  EXPECT_NE(startLine.find("Z capturing from sim into " + fs::absolute(out_).lexically_normal().string() +
                       ", the next grab at "),
            std::string::npos)
      << startLine;
  EXPECT_NE(out.find(" files reopened\n"), std::string::npos) << out;
  EXPECT_EQ(out.substr(out.size() - 9), " stopped\n") << out;

  // The first log closed whole at the reopen, the second one at the stop, each with its
  // sidecar; the CSV got a row per tick.
  const fs::path first = DayFile(".log");
  const fs::path second = DayFile(".log", "-2");
  ASSERT_TRUE(fs::exists(first)) << first;
  ASSERT_TRUE(fs::exists(second)) << second;
  EXPECT_GT(fs::file_size(first), 0u);
  EXPECT_GT(fs::file_size(second), 0u);
  EXPECT_EQ(fs::file_size(first) % 3, 0u);
  EXPECT_EQ(fs::file_size(second) % 3, 0u);
  EXPECT_TRUE(fs::exists(DayFile(".sidecar")));
  EXPECT_TRUE(fs::exists(DayFile(".sidecar", "-2")));
  const std::string csv = ReadText(DayFile(".csv"));
  EXPECT_GE(std::count(csv.begin(), csv.end(), '\n'), 1 + 3) << csv;
}

// Under systemd: READY=1 once started, WATCHDOG=1 from the running loop, RELOADING=1 and
// READY=1 around a SIGHUP's reopen, STOPPING=1 at the end.
TEST_F(CaptureBinaryTest, TellsTheServiceManagerAndFeedsItsWatchdog) {
  const std::string socketPath = dir_.path().toStdString() + "/notify";
  const int manager = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
  ASSERT_GE(manager, 0);
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  std::strncpy(address.sun_path, socketPath.c_str(), sizeof address.sun_path - 1);
  ASSERT_EQ(::bind(manager, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
  ::setenv("NOTIFY_SOCKET", socketPath.c_str(), 1);
  ::setenv("WATCHDOG_USEC", "2000000", 1);  // 2 s: a keep-alive at least every 0.5 s
  const pid_t pid = Launch({"--port", "sim", "--output", out_.string(), "--boot", "TRUE"});
  ::unsetenv("NOTIFY_SOCKET");
  ::unsetenv("WATCHDOG_USEC");
  // The manager reads as it comes, as systemd does.
  std::vector<std::string> got;
  const auto read = [&](std::chrono::milliseconds span) {
    const auto end = std::chrono::steady_clock::now() + span;
    char buffer[4096];
    while (std::chrono::steady_clock::now() < end) {
      for (ssize_t n; (n = ::recv(manager, buffer, sizeof buffer, 0)) > 0;)
        got.emplace_back(buffer, static_cast<std::size_t>(n));
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
  };
  read(std::chrono::milliseconds(4000));
  ASSERT_EQ(::kill(pid, SIGHUP), 0);
  read(std::chrono::milliseconds(2000));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(Wait(pid), 0) << Stderr();
  read(std::chrono::milliseconds(50));
  ::close(manager);
  ASSERT_FALSE(got.empty());
  EXPECT_EQ(got.front(), "READY=1");
  EXPECT_EQ(got.back(), "STOPPING=1");
  EXPECT_GE(std::count(got.begin(), got.end(), "WATCHDOG=1"), 6) << "about every 0.5 s for 5 s";
  const auto reload = std::find(got.begin(), got.end(), "RELOADING=1");
  ASSERT_NE(reload, got.end());
  EXPECT_EQ(std::count(reload, got.end(), "READY=1"), 1);
}

// A station that names its call sign and grid writes today's Digital RF dataset from the
// board's input; SIGTERM closes the hour's file, so that what was recorded is readable.
TEST_F(CaptureBinaryTest, AStationWithItsCallSignWritesDigitalRfAndAStopClosesTheHour) {
  const std::string ini = (fs::path(dir_.path().toStdString()) / "station.ini").string();
  std::ofstream(ini) << "[capture]\nport=sim:signal=tone:1000.25:-20\ncentre=1000\nspan=10\noutput=" << out_.string()
                     << "\n[station]\ncallsign=N0CALL\ngrid=EM38ww\nrf=9999000\nantenna=loop\n";
  const pid_t pid = Launch({"--config", ini});
  std::this_thread::sleep_for(std::chrono::seconds(12));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(Wait(pid), 0) << Stderr();
  EXPECT_EQ(Stderr(),
            "quenmark capture: the port sim:signal=tone:1000.25:-20 is the simulated board, not "
            "a receiver: what is recorded is made up\n");

  fs::path channel;
  for (const auto& e : fs::directory_iterator(out_ / "drf" / "N0CALL_EM38ww")) channel = e.path() / "ch0";
  ASSERT_FALSE(channel.empty());
  const QJsonObject dump = DumpChannel(channel.string(), {0.25});
  for (const QJsonValue& f : dump["files"].toArray()) EXPECT_FALSE(f.toString().contains("tmp.")) << f.toString().toStdString();
  const QJsonArray blocks = dump["blocks"].toArray();
  ASSERT_EQ(blocks.size(), 1);
  EXPECT_GT(blocks[0].toArray()[1].toInt(), 30);  // more than 3 s after the filters filled
  EXPECT_NEAR(dump["frequency_hz"].toArray()[0].toDouble(), 0.25, 1e-3);
  const QJsonObject record = dump["metadata"].toObject().begin()->toObject();
  EXPECT_EQ(ValueOf(record, "callsign").toString(), "N0CALL");
  EXPECT_EQ(ValueOf(record, "center_frequencies").toArray(), QJsonArray{10.0});
  EXPECT_EQ(ValueOf(record, "antenna").toString(), "loop");
}

TEST_F(CaptureBinaryTest, ABadStationSectionIsOneLineAndWritesNothing) {
  const std::string ini = (fs::path(dir_.path().toStdString()) / "station.ini").string();
  for (const char* section : {"callsign=N0CALL\ngrid=ZZ99\n", "callsign=N0CALL\n", "grid=EM38\nlatitude=95\n",
                              "callsign=N0CALL\ngrid=EM38\nlatitude=95\n"}) {
    std::ofstream(ini) << "[capture]\nport=sim\noutput=" << out_.string() << "\n[station]\n" << section;
    EXPECT_EQ(Wait(Launch({"--config", ini})), 1) << section;
    const std::string err = Stderr();
    EXPECT_NE(err.find("[station]"), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(Written().empty()) << section;
  }
}

}  // namespace
}  // namespace cli
