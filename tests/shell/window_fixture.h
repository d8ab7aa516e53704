#pragma once
// A main window in a program directory of its own (a temporary AppDir with tirnak.cld and,
// when asked, a tirnak.ini), on the virtual clock, with the simulated board behind the
// ports and every box and beep recorded.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "board_ini.h"
#include "board_trace.h"
#include "clock.h"
#include "device_factory.h"
#include "edit_box.h"
#include "comm_port.h"
#include "dopplergram.h"
#include "receiver.h"
#include "serial_link.h"
#include "tuning.h"
#include "main_window.h"
#include "recording_ui.h"
#include "simulated_board.h"
#include "test_serial_paths.h"
#include "virtual_run.h"

namespace shell::testing {

class WindowTest : public ::testing::Test {
 protected:
  WindowTest()
      : devices_(clock_, &board::OpenSimulatedBoard, quenmark::testing::TestSerialPaths()) {}
  // With another way to open the "sim" devices (a board whose port can be pulled).
  explicit WindowTest(platform::SimulatedBoardOpener opener)
      : devices_(clock_, std::move(opener), quenmark::testing::TestSerialPaths()) {}

  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    const QByteArray bin = qgetenv("QM_BIN_DIR");
    ASSERT_FALSE(bin.isEmpty()) << "QM_BIN_DIR must name the build's bin directory";
    const QString cld = QString::fromLocal8Bit(bin) + QStringLiteral("/tirnak.cld");
    ASSERT_TRUE(QFile::copy(cld, AppDir() + QStringLiteral("tirnak.cld"))) << cld.toStdString();
  }

  void TearDown() override { form_.reset(); }

  QString AppDir() const { return dir_.path() + QLatin1Char('/'); }
  std::string AppPath(const char* name) const {
    return (AppDir() + QLatin1String(name)).toStdString();
  }
  std::string TracePath() const { return AppPath("board.trace"); }

  void WriteIni(const std::string& text) { std::ofstream(AppPath("tirnak.ini")) << text; }
  // tirnak.ini on COM1 with the board behind it; options after "sim:" besides the trace.
  void WriteBoardIni(bool boot, int gain = 0, const std::string& options = {}) {
    WriteIni(quenmark::testing::BoardIni(TracePath(), boot, gain, options));
  }

  // The program in appDir, its installed data and the user's settings kept inside it, so
  // that no test reads or writes anything outside its own directory.
  FormOptions Options(const QString& appDir) {
    const std::string dir = appDir.toStdString();
    return FormOptions{appDir, &ui_, platform::ProgramFiles{dir, dir + "data/", dir + "config/"}};
  }
  TForm1& MakeForm() {
    form_ = std::make_unique<TForm1>(devices_, Options(AppDir()));
    form_->show();
    return *form_;
  }
  // A started window: the start-up sequence has run.
  TForm1& Start() {
    MakeForm().FormActivate();
    return *form_;
  }
  instrument::Receiver& State() { return form_->Instrument(); }

  // Lets time pass on the virtual clock, the driver moving bytes and the window handling
  // the notifications as they come.
  void Run(platform::Micros duration) {
    quenmark::testing::RunOnVirtualClock(
        clock_, duration, [this](platform::Micros timeout) { State().WaitForEvent(timeout); });
  }

  // The board's trace, one event a line, without the time stamps.
  std::vector<std::string> TraceEvents() const {
    return quenmark::testing::TraceEvents(TracePath());
  }
  // The host bytes on the line after the last event equal to `after` (all if absent), as
  // "08 00 00 40 ...".
  std::string HostBytesAfter(const std::string& after) const {
    return quenmark::testing::HostBytesAfter(TracePath(), after);
  }
  // The host bytes on the line from the n-th (counted from 0) on.
  std::string HostBytesFrom(std::size_t n) const {
    return quenmark::testing::HostBytesFrom(TracePath(), n);
  }
  // Number of host bytes on the line so far.
  std::size_t HostByteCount() const { return quenmark::testing::HostByteCount(TracePath()); }

  QTemporaryDir dir_;
  platform::VirtualClock clock_;
  platform::DeviceFactory devices_;
  RecordingUi ui_;
  std::unique_ptr<TForm1> form_;
};

}  // namespace shell::testing
