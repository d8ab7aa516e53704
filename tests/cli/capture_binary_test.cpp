// The built quenmark capture as a process, for a few seconds of real time on the simulated
// board: settings it refuses, SIGTERM and SIGHUP.
#include <fcntl.h>
#include <gtest/gtest.h>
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
    const std::string outFile = dir_.path().toStdString() + "/stdout.txt";
    const std::string errFile = dir_.path().toStdString() + "/stderr.txt";
    const pid_t pid = ::fork();
    if (pid == 0) {
      ::dup2(::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
      ::dup2(::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
      std::vector<std::string> words = {QUENMARK_BIN, "capture"};
      words.insert(words.end(), args.begin(), args.end());
      std::vector<char*> argv;
      for (std::string& w : words) argv.push_back(w.data());
      argv.push_back(nullptr);
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      ::execv(QUENMARK_BIN, argv.data());
      ::_exit(127);
    }
    return pid;
  }
  // The exit code, or -1 when it did not end within the guard (then it is killed).
  static int Wait(pid_t pid, std::chrono::seconds guard = std::chrono::seconds(30)) {
    const auto end = std::chrono::steady_clock::now() + guard;
    int status = 0;
    while (::waitpid(pid, &status, WNOHANG) == 0) {
      if (std::chrono::steady_clock::now() > end) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, &status, 0);
        return -1;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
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

TEST_F(CaptureBinaryTest, HangUpReopensTheLogAndTerminateStopsCleanly) {
  const pid_t pid = Launch({"--port", "sim", "--output", out_.string(), "--boot", "TRUE"});
  // The boot and a few ticks.
  std::this_thread::sleep_for(std::chrono::seconds(4));
  ASSERT_EQ(::kill(pid, SIGHUP), 0);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  EXPECT_EQ(Wait(pid), 0) << Stderr();
  // A station on the simulated board says so, at the start and in each status line.
  EXPECT_EQ(Stderr(),
            "quenmark capture: the port sim is the simulated board, not a receiver: what is "
            "recorded is made up\n");
  const std::string out = Stdout();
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

}  // namespace
}  // namespace cli
