// SIGTERM and SIGINT close the window through its close event and end the program.
#include <gtest/gtest.h>
#include <signal.h>
#include <unistd.h>

#include <QCloseEvent>
#include <QCoreApplication>
#include <QTimer>
#include <QWidget>

#include "stop_signals.h"

namespace shell {
namespace {

class CountingWindow : public QWidget {
 public:
  int closes = 0;

 protected:
  void closeEvent(QCloseEvent* event) override {
    ++closes;
    event->accept();
  }
};

class StopSignalsTest : public ::testing::TestWithParam<int> {
 protected:
  void SetUp() override {
    BlockStopSignals();
    window_.show();
  }
  void TearDown() override { UnblockStopSignals(); }
  // Runs the program's loop until it is ended (by the signal) or a guard of 5 s runs out;
  // true when the signal ended it.
  bool ProgramEnds() {
    QTimer guard;
    guard.setSingleShot(true);
    bool guarded = false;
    QObject::connect(&guard, &QTimer::timeout, [&] {
      guarded = true;
      QCoreApplication::exit(1);
    });
    guard.start(5000);
    const int code = QCoreApplication::exec();
    return !guarded && code == 0;
  }
  CountingWindow window_;
};

TEST_P(StopSignalsTest, ClosesTheWindowAndEndsTheRunningLoop) {
  StopSignals stop(window_);
  ASSERT_TRUE(stop.Watching());
  // To this thread: other threads of the test program may not hold the signals back.
  ASSERT_EQ(::raise(GetParam()), 0);
  EXPECT_TRUE(ProgramEnds()) << "the signal did not end the program";
  EXPECT_EQ(window_.closes, 1);
  EXPECT_FALSE(window_.isVisible());
}

INSTANTIATE_TEST_SUITE_P(Signals, StopSignalsTest, ::testing::Values(SIGTERM, SIGINT),
                         [](const auto& info) {
                           return std::string(info.param == SIGTERM ? "Term" : "Int");
                         });

}  // namespace
}  // namespace shell
