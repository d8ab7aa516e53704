#pragma once
// A Receiver in a program directory of its own (a temporary AppDir with tirnak.cld and,
// when asked, a tirnak.ini), on the virtual clock, with the simulated board behind the ports
// and everything it reports recorded.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "board_ini.h"
#include "board_trace.h"
#include "clock.h"
#include "comm_port.h"
#include "device_factory.h"
#include "dopplergram.h"
#include "receiver.h"
#include "recording_receiver_ui.h"
#include "serial_link.h"
#include "simulated_board.h"
#include "test_serial_paths.h"
#include "virtual_run.h"
#include "tuning.h"

namespace instrument::testing {

class ReceiverTest : public ::testing::Test {
 protected:
  ReceiverTest()
      : devices_(clock_, &board::OpenSimulatedBoard, quenmark::testing::TestSerialPaths()) {}

  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    const QByteArray bin = qgetenv("QM_BIN_DIR");
    ASSERT_FALSE(bin.isEmpty()) << "QM_BIN_DIR must name the build's bin directory";
    const QString cld = QString::fromLocal8Bit(bin) + QStringLiteral("/tirnak.cld");
    ASSERT_TRUE(QFile::copy(cld, dir_.path() + QStringLiteral("/tirnak.cld")))
        << cld.toStdString();
  }
  void TearDown() override { receiver_.reset(); }

  std::string AppDir() const { return dir_.path().toStdString() + "/"; }
  std::string AppPath(const std::string& name) const { return AppDir() + name; }
  std::string TracePath() const { return AppPath("board.trace"); }

  void WriteIni(const std::string& text) { std::ofstream(AppPath("tirnak.ini")) << text; }
  // tirnak.ini on COM1 with the board behind it; options after "sim:" besides the trace.
  void WriteBoardIni(bool boot, int gain = 0, const std::string& options = {}) {
    WriteIni(quenmark::testing::BoardIni(TracePath(), boot, gain, options));
  }

  // The receiver, its events dispatched as the window's would be (the loader's waits and
  // the FFT's stages run `dispatch`, which by default lets Qt's queued calls run).
  Receiver& Make(std::optional<ReceiverSettings> settings = std::nullopt) {
    ReceiverOptions options;
    options.appDir = AppDir();
    options.settings = std::move(settings);
    options.dispatch = [this] {
      if (dispatch) dispatch();
      QCoreApplication::processEvents();
    };
    receiver_ = std::make_unique<Receiver>(devices_, options, ui_);
    return *receiver_;
  }
  Receiver& Start(std::optional<ReceiverSettings> settings = std::nullopt) {
    Make(std::move(settings)).Start();
    return *receiver_;
  }
  // Settings by value for COM1 with the simulated board behind it (its trace at TracePath()),
  // further options after "sim:" when given, and the load file of AppDir().
  ReceiverSettings BoardSettings(bool boot, int gain = 0, const std::string& options = {}) const {
    ReceiverSettings s;
    s.device = "sim:trace=" + TracePath() + (options.empty() ? "" : "," + options);
    s.bootMode = boot;
    s.inputGain = gain;
    s.loadFile = AppPath("tirnak.cld");
    return s;
  }
  Receiver& R() { return *receiver_; }

  // Lets time pass on the virtual clock, the driver moving bytes and the receiver handling
  // its notifications as they come.
  void Run(platform::Micros duration) {
    quenmark::testing::RunOnVirtualClock(
        clock_, duration, [this](platform::Micros timeout) { R().WaitForEvent(timeout); });
  }

  std::string HostBytesAfter(const std::string& after) const {
    return quenmark::testing::HostBytesAfter(TracePath(), after);
  }
  long Count(const std::string& event) const {
    return quenmark::testing::EventCount(TracePath(), event);
  }

  QTemporaryDir dir_;
  platform::VirtualClock clock_;
  platform::DeviceFactory devices_;
  quenmark::testing::RecordingReceiverUi ui_;
  std::function<void()> dispatch;  // runs at every dispatch, before Qt's events
  std::unique_ptr<Receiver> receiver_;
};

}  // namespace instrument::testing
