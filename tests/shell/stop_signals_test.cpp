// The stop signals: SIGTERM, SIGINT and SIGHUP become events of the loop, and the program
// ends through the window's shutdown (board reset, port closed, the simulated board's dump
// written) with status 0, as when its window is closed.
#include "stop_signals.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QEventLoop>
#include <QTemporaryDir>
#include <chrono>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>

namespace shell::testing {
namespace {

struct NamedSignal {
  int number;
  const char* name;
};
constexpr NamedSignal kStopSignals[] = {{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}};

TEST(StopSignals, EachArrivesAsAnEventOfTheLoop) {
  for (const NamedSignal& s : kStopSignals) {
    int seen = 0;
    StopSignals stop([&](int signal) { seen = signal; });
    ASSERT_TRUE(stop.Watching()) << s.name;
    ASSERT_EQ(::raise(s.number), 0) << s.name;  // blocked: it waits for the loop
    EXPECT_EQ(seen, 0) << s.name << ": nothing runs inside the signal";
    for (int turn = 0; turn < 100 && seen == 0; ++turn)
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
    EXPECT_EQ(seen, s.number) << s.name;
  }
}

std::string ReadText(const std::string& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// tirnak as a process, offscreen, booting the simulated board; stopped by a signal once the
// board runs.
TEST(StopSignals, EndTirnakThroughItsShutdown) {
  const QByteArray bin = qgetenv("QM_BIN_DIR");
  ASSERT_FALSE(bin.isEmpty());
  for (const NamedSignal& s : kStopSignals) {
    QTemporaryDir dir;
    const std::string appDir = dir.path().toStdString() + "/";
    ASSERT_EQ(::system(("cp '" + bin.toStdString() + "/tirnak.cld' '" + appDir + "'").c_str()), 0);
    const std::string trace = appDir + "board.trace";
    const std::string dump = appDir + "board.dump";
    std::ofstream(appDir + "tirnak.ini")
        << "[tirnak]\ncomport=COM1\nztkboot=TRUE\n[ports]\nCOM1=sim:trace=" << trace
        << ",dump=" << dump << "\n";

    const pid_t pid = fork();
    if (pid == 0) {
      ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
      ::setenv("QUENMARK_APPDIR", appDir.c_str(), 1);
      ::unsetenv("QUENMARK_COM1");
      // The test runner's own blocked signals must not pass to the program.
      sigset_t none;
      sigemptyset(&none);
      sigprocmask(SIG_SETMASK, &none, nullptr);
      const std::string program = bin.toStdString() + "/tirnak";
      execl(program.c_str(), program.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    ASSERT_GT(pid, 0);
    // The board is running once the program's boot has started it.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    while (ReadText(trace).find("board state running") == std::string::npos &&
           std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    const std::size_t before = ReadText(trace).size();
    ASSERT_EQ(::kill(pid, s.number), 0);
    int status = 0;
    pid_t done = 0;
    while ((done = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    if (done == 0) {
      ::kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      FAIL() << s.name << ": tirnak did not end";
    }
    ASSERT_TRUE(WIFEXITED(status)) << s.name << ": ended by the signal itself";
    EXPECT_EQ(WEXITSTATUS(status), 0) << s.name;
    // The shutdown's board reset went out on the line, then the port was closed, which
    // writes the board's dump.
    const std::string after = ReadText(trace).substr(before);
    EXPECT_NE(after.find("host lines on"), std::string::npos) << s.name << after;
    EXPECT_NE(after.find("host lines off"), std::string::npos) << s.name << after;
    EXPECT_NE(ReadText(dump).find("start "), std::string::npos) << s.name;
  }
}

}  // namespace
}  // namespace shell::testing
