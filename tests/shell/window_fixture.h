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

namespace shell::testing {

class WindowTest : public ::testing::Test {
 protected:
  WindowTest() : devices_(clock_, &board::OpenSimulatedBoard) {}
  // With another way to open the "sim" devices (a board whose port can be pulled).
  explicit WindowTest(platform::SimulatedBoardOpener opener) : devices_(clock_, std::move(opener)) {}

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
    std::string sim = "sim:trace=" + TracePath();
    if (!options.empty()) sim += "," + options;
    WriteIni("[tirnak]\ncomport=COM1\nztkboot=" + std::string(boot ? "TRUE" : "FALSE") +
             "\ngain=" + std::to_string(gain) + "\n\n[ports]\nCOM1=" + sim + "\n");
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
    const platform::Micros end = clock_.Now() + duration;
    while (clock_.Now() < end) {
      State().Driver().WaitForEvent(end - clock_.Now());
      QCoreApplication::processEvents();
    }
    QCoreApplication::processEvents();
  }

  // The board's trace, one event a line, without the time stamps.
  std::vector<std::string> TraceEvents() const {
    std::ifstream in(TracePath());
    std::vector<std::string> events;
    std::string line;
    while (std::getline(in, line)) {
      const auto blank = line.find(' ');
      events.push_back(blank == std::string::npos ? line : line.substr(blank + 1));
    }
    return events;
  }
  // The host bytes on the line after the last event equal to `after` (all if absent), as
  // "08 00 00 40 ...".
  std::string HostBytesAfter(const std::string& after) const {
    const auto events = TraceEvents();
    std::size_t from = 0;
    for (std::size_t i = 0; i < events.size(); ++i)
      if (events[i] == after) from = i + 1;
    std::string bytes;
    for (std::size_t i = from; i < events.size(); ++i) {
      if (events[i].rfind("host byte ", 0) != 0) continue;
      if (!bytes.empty()) bytes += ' ';
      bytes += events[i].substr(10);
    }
    return bytes;
  }
  // The host bytes on the line from the n-th (counted from 0) on.
  std::string HostBytesFrom(std::size_t n) const {
    std::string bytes;
    std::size_t i = 0;
    for (const auto& e : TraceEvents()) {
      if (e.rfind("host byte ", 0) != 0) continue;
      if (i++ < n) continue;
      if (!bytes.empty()) bytes += ' ';
      bytes += e.substr(10);
    }
    return bytes;
  }
  // Number of host bytes on the line so far.
  std::size_t HostByteCount() const {
    std::size_t n = 0;
    for (const auto& e : TraceEvents()) n += e.rfind("host byte ", 0) == 0;
    return n;
  }

  QTemporaryDir dir_;
  platform::VirtualClock clock_;
  platform::DeviceFactory devices_;
  RecordingUi ui_;
  std::unique_ptr<TForm1> form_;
};

}  // namespace shell::testing
