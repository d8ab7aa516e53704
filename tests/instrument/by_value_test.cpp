// Receivers given their settings by value, as the headless station runs them: nothing read
// from or written to a settings file, no environment, several side by side in one process,
// what happened told as typed events.
#include <gtest/gtest.h>

#include <QCoreApplication>
#include <cstdio>
#include <filesystem>

#include "dsp_commands.h"
#include "dsp_program.h"
#include "env_guard.h"
#include "fake_serial_device.h"
#include "load_image.h"
#include "receiver_fixture.h"

namespace instrument::testing {
namespace {

using quenmark::testing::EnvGuard;
using quenmark::testing::ReadWholeFile;

std::string Hex(const std::vector<std::uint8_t>& bytes) {
  std::string text;
  for (const std::uint8_t b : bytes) {
    char two[4];
    std::snprintf(two, sizeof two, "%02X", b);
    text += (text.empty() ? "" : " ") + std::string(two);
  }
  return text;
}

// What a board gets after its program starts: centre, scan width, input gain.
std::string TuningBytes(double centre, int scanWidthCode, int gain) {
  const auto f = dsplink::FrequencyCommand(centre);
  std::vector<std::uint8_t> bytes(f.begin(), f.end());
  bytes.push_back(dsplink::ScanWidthCommand(scanWidthCode));
  bytes.push_back(dsplink::InputGainCommand(gain));
  return Hex(bytes);
}

using ByValueTest = ReceiverTest;

TEST_F(ByValueTest, StartsBootedAndTunedFromTheValuesAloneAndWritesNoFile) {
  // The port map of the environment and a settings file that say otherwise are not looked at.
  const EnvGuard env("QUENMARK_COM1");
  env.Set("/nonexistent/tty");
  WriteIni("[tirnak]\ncomport=COM2\nztkboot=FALSE\ngain=9\n");
  const std::string ini = ReadWholeFile(AppPath("tirnak.ini"));
  const auto cwd = std::filesystem::current_path();
  ReceiverSettings s = BoardSettings(/*boot=*/true, /*gain=*/3);
  s.tuning = {1003.0, 1, 3.0, 8};

  Receiver& r = Start(s);
  Run(100'000);
  EXPECT_TRUE(ui_.events.empty()) << ui_.Errors();
  EXPECT_EQ(Count("board state running"), 1);
  EXPECT_EQ(HostBytesAfter("board state running"), TuningBytes(1003.0, 1, 3));
  EXPECT_EQ(r.PortName(), "COM1");
  EXPECT_EQ(r.Tuning().ScanWidthCode(), 1);
  EXPECT_EQ(r.Tuning().DisplayGain(), 3.0);
  EXPECT_EQ(r.Tuning().SampleInterval(), 8);
  EXPECT_EQ(ui_.Readout(Readout::SampleInterval), "Sample Interval 10.24 secs");

  // Setup's OK keeps its values in the receiver; the file stays as it was.
  ASSERT_TRUE(r.ApplySetup(0, false, 5));
  EXPECT_EQ(r.Setup().inputGain, 5);
  EXPECT_FALSE(r.BootMode());
  EXPECT_EQ(ReadWholeFile(AppPath("tirnak.ini")), ini);
  EXPECT_EQ(std::filesystem::current_path(), cwd);
}

TEST_F(ByValueTest, TwoReceiversSideBySideEachHearTheirOwnBoard) {
  // Both call their port COM1; each has its own device behind it.
  ReceiverSettings a = BoardSettings(/*boot=*/false, 0, "preloaded,signal=tone:990");
  ReceiverSettings b = a;
  b.device = "sim:trace=" + AppPath("b.trace") + ",preloaded,signal=tone:1010";
  quenmark::testing::RecordingReceiverUi uiB;
  ReceiverOptions options;
  options.settings = b;
  Receiver& ra = Start(a);
  Receiver rb(devices_, options, uiB);
  rb.Start();
  ASSERT_TRUE(ra.PortOpen() && rb.PortOpen()) << ui_.Errors() << uiB.Errors();

  const platform::Micros end = clock_.Now() + 4 * platform::kMicrosPerSecond;
  while (clock_.Now() < end) {
    ra.WaitForEvent(1000);
    rb.WaitForEvent(0);
  }
  ra.Tick();
  rb.Tick();
  EXPECT_NEAR(ra.LastPeak().PeakFreq, 990.0, 0.4);
  EXPECT_NEAR(rb.LastPeak().PeakFreq, 1010.0, 0.4);
  ra.Shutdown();
  EXPECT_TRUE(rb.PortOpen()) << "one's shutdown leaves the other running";
  EXPECT_TRUE(ui_.events.empty() && uiB.events.empty()) << ui_.Errors() << uiB.Errors();
}

TEST_F(ByValueTest, WhatHappenedIsTyped) {
  ReceiverSettings s = BoardSettings(/*boot=*/true);
  s.device = "/nonexistent/tty";
  Receiver& r = Start(s);
  ASSERT_EQ(ui_.Kinds(), std::vector<EventKind>{EventKind::PortNotOpened});
  EXPECT_EQ(ui_.events[0].text.rfind("Unable to open COM port COM1\n", 0), 0u)
      << ui_.events[0].text;
  r.Reboot();
  EXPECT_EQ(ui_.Kinds(), (std::vector<EventKind>{EventKind::PortNotOpened, EventKind::NoPort}));
  EXPECT_FALSE(r.ReopenPort());
  EXPECT_EQ(ui_.events.size(), 2u) << "a retry that fails is the caller's to tell";
  receiver_.reset();

  ui_.events.clear();
  ui_.errors.clear();
  Start(BoardSettings(/*boot=*/true, 0, "answer=none"));
  ASSERT_EQ(ui_.Kinds(), std::vector<EventKind>{EventKind::BootFailed});
  EXPECT_GT(ui_.events[0].code, 0);
  EXPECT_EQ(ui_.events[0].code, ui_.bootsEnded.back());
  EXPECT_EQ(ui_.errors, std::vector<std::string>{ui_.events[0].text}) << "and its box";
}

TEST_F(ByValueTest, ReopenPortOpensAPortThatNeverOpenedBootsItAndKeepsTheTuning) {
  bool plugged = false;
  platform::DeviceFactory devices(
      clock_, [&plugged](const std::string& options, platform::Clock& clock, std::string& error)
                  -> std::unique_ptr<platform::SerialDevice> {
        if (!plugged) {
          error = "no such device";
          return nullptr;
        }
        return board::OpenSimulatedBoard(options, clock, error);
      });
  ReceiverOptions options;
  options.settings = BoardSettings(/*boot=*/true, /*gain=*/2);
  options.settings->tuning = {1003.0, 1, 0.0, 8};
  options.dispatch = [] { QCoreApplication::processEvents(); };
  Receiver r(devices, options, ui_);
  r.Start();
  ASSERT_EQ(ui_.Kinds(), std::vector<EventKind>{EventKind::PortNotOpened});
  EXPECT_FALSE(r.ReopenPort());

  plugged = true;
  EXPECT_TRUE(r.ReopenPort());
  for (int i = 0; i < 100; ++i) r.WaitForEvent(1000);
  EXPECT_EQ(ui_.Kinds(), (std::vector<EventKind>{EventKind::PortNotOpened, EventKind::PortBack}));
  EXPECT_EQ(Count("board state running"), 1);
  EXPECT_EQ(HostBytesAfter("board state running"), TuningBytes(1003.0, 1, 2));
  EXPECT_EQ(r.Tuning().SampleInterval(), 8) << "the boot's tuning does not reset the columns";
  EXPECT_FALSE(r.PortLost());
}

TEST_F(ByValueTest, WaitsGatherTheStreamForABatchIntervalAndLoseNoWord) {
  // A byte every 1.25 ms: served at each byte, the loop would wake 800 times a second.
  Receiver& r = Start(BoardSettings(/*boot=*/true));
  Run(2 * platform::kMicrosPerSecond);  // booted and streaming
  const std::string log = AppPath("batched.log");
  ASSERT_FALSE(r.StartLog(log));
  constexpr platform::Micros kSpan = 10 * platform::kMicrosPerSecond;
  const platform::Micros end = clock_.Now() + kSpan;
  int waits = 0;
  while (clock_.Now() < end) {
    r.WaitForEvent(end - clock_.Now());
    ++waits;
  }
  ASSERT_FALSE(r.StopLog());
  EXPECT_NEAR(waits, kSpan / kBatchRest, 2);
  // 100 samples a second of two 3-byte words, all of them in the log but the last batch's.
  EXPECT_NEAR(static_cast<double>(std::filesystem::file_size(log)), 600.0 * 10, 80.0);
}

// A port that streams is taken at the end of each rest without waiting on it (a simulated
// board on a sound card would wake the loop again for its next byte); a quiet one is waited on
// until it speaks or the caller's deadline comes.
// A scripted port whose waits take the time they are given when nothing is there to read.
class WaitingDevice final : public quenmark::testing::FakeDevice {
 public:
  WaitingDevice(std::shared_ptr<quenmark::testing::FakeLine> line, platform::Clock& clock)
      : FakeDevice(std::move(line)), clock_(clock) {}
  void WaitForInput(platform::Micros timeout) override {
    FakeDevice::WaitForInput(timeout);
    if (line().input.empty()) clock_.SleepUntil(clock_.Now() + timeout);
  }

 private:
  platform::Clock& clock_;
};

TEST_F(ByValueTest, AtARestsEndAStreamingPortIsTakenAsItIsAndAQuietOneWaitedOn) {
  auto line = std::make_shared<quenmark::testing::FakeLine>();
  platform::DeviceFactory devices(
      clock_, [line](const std::string&, platform::Clock& clock, std::string&)
                  -> std::unique_ptr<platform::SerialDevice> {
        return std::make_unique<WaitingDevice>(line, clock);
      });
  ReceiverOptions options;
  options.settings = BoardSettings(/*boot=*/false);
  options.dispatch = [] { QCoreApplication::processEvents(); };
  Receiver r(devices, options, ui_);
  r.Start();
  std::vector<std::uint8_t> tenSamples;
  for (int k = 0; k < 10; ++k) {
    board::AppendWord(1000 * k, 0x40, tenSamples);
    board::AppendWord(-1000 * k, 0x80, tenSamples);
  }
  constexpr platform::Micros kDeadline = platform::kMicrosPerSecond;
  r.WaitForEvent(kDeadline);
  for (int k = 0; k < 10; ++k) {
    line->Feed(tenSamples);
    line->waits.clear();
    r.WaitForEvent(kDeadline);
    ASSERT_EQ(line->waits.size(), 1u);
    if (k > 0) {
      EXPECT_EQ(line->waits[0], 0) << "a rest's end, streaming, wait " << k;
    }
  }
  // Quiet from here: the first rest's end still takes what the stream left; then each waits.
  r.WaitForEvent(kDeadline);
  for (int k = 0; k < 3; ++k) {
    line->waits.clear();
    r.WaitForEvent(kDeadline);
    ASSERT_EQ(line->waits.size(), 1u);
    EXPECT_GT(line->waits[0], kDeadline - kBatchRest - 1000) << "quiet, wait " << k;
  }
}

}  // namespace
}  // namespace instrument::testing
