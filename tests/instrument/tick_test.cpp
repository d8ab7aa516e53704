// The tick: caption and peak readouts, dopplergram columns at the interval, the pause, a
// nested tick, a failing tick, and what each tick hands its observers.
#include <fstream>

#include "display_index.h"
#include "log_sidecar.h"
#include "peak_row.h"
#include "receiver_fixture.h"

namespace instrument::testing {
namespace {

using TickTest = ReceiverTest;

TEST_F(TickTest, CaptionAndReadoutsOfTheZeroRings) {
  Receiver& r = Start();
  r.Tick();
  EXPECT_NE(ui_.caption.find("  Quenmark  "), std::string::npos) << ui_.caption;
  EXPECT_NE(ui_.caption, "  Quenmark  ");
  // The all-zero rings: the peak sits at the centre, 2^-11 of power.
  EXPECT_EQ(ui_.Readout(Readout::PeakLevel), "-73.11 dB");
  EXPECT_EQ(ui_.Readout(Readout::PeakFreq), "1000.00 Hz");
  EXPECT_EQ(r.LastPeak().PeakFreq, 1000.0);
}

TEST_F(TickTest, ColumnEveryIntervalNoneWhilePausedCountGoesOn) {
  Receiver& r = Start();
  r.LengthenInterval();                                // interval 2
  for (int i = 0; i < 9; ++i) r.RaiseDisplayGain();    // 90 dB, so the zero rings show grey
  const auto& doppler = r.Dopplergram();
  ASSERT_EQ(doppler.DopplerColumn(), 0);
  const int pictures = ui_.dopplergramPictures;
  r.Tick();
  EXPECT_EQ(doppler.DopplerColumn(), 0);
  r.Tick();
  EXPECT_EQ(doppler.DopplerColumn(), 1);
  EXPECT_EQ(ui_.dopplergramPictures, pictures + 1);
  // The zero rings' centre bin: (log10(2^-11) - 4 + 9) * 42.7 = 72.1, so grey 255 - 72.
  EXPECT_EQ(r.DopplergramPicture().pixel(0, 102), qRgb(183, 183, 183));
  EXPECT_EQ(r.DopplergramPicture().pixel(1, 102), qRgb(255, 255, 255));

  r.SetPaused(true);
  r.Tick();  // count 1
  r.Tick();  // count 2: a line is due but paused
  r.Tick();  // count 1
  EXPECT_EQ(doppler.DopplerColumn(), 1);
  EXPECT_EQ(r.Tuning().IntervalCount(), 1);
  r.SetPaused(false);
  EXPECT_EQ(ui_.paused.back(), false);
  r.Tick();  // the next line comes at the interval boundary, not at once
  EXPECT_EQ(doppler.DopplerColumn(), 2);
}

TEST_F(TickTest, NestedTickDoesNothing) {
  Receiver& r = Start();
  int nested = 0;
  // Every FFT stage gives the loop a turn; a timer event handled there finds the tick busy.
  dispatch = [&] {
    ++nested;
    r.Tick();
  };
  r.Tick();
  dispatch = nullptr;
  EXPECT_EQ(nested, 8);
  EXPECT_EQ(r.Dopplergram().DopplerColumn(), 1);
  EXPECT_EQ(r.Tuning().IntervalCount(), 0);
  r.Tick();
  EXPECT_EQ(r.Dopplergram().DopplerColumn(), 2) << "the tick is free again";
}

TEST_F(TickTest, FailingTickShowsItsErrorAndLaterTicksRun) {
  Receiver& r = Start();
  ui_.errors.clear();
  bool fail = true;
  r.AddTickObserver([&](const TickSpectrum&) {
    if (fail) throw std::out_of_range("index out of range");
  });
  r.Tick();
  ASSERT_EQ(ui_.errors.size(), 1u);
  EXPECT_EQ(ui_.errors[0], "index out of range");
  fail = false;
  r.Tick();
  EXPECT_EQ(ui_.errors.size(), 1u);
  EXPECT_EQ(r.Dopplergram().DopplerColumn(), 2);
}

TEST_F(TickTest, ObserversGetTheLogPowerAndTheTuningOfTheTick) {
  WriteBoardIni(/*boot=*/true, 0, "signal=tone:1010");
  Receiver& r = Start();
  ASSERT_TRUE(ui_.errors.empty()) << ui_.Errors();
  Run(4 * platform::kMicrosPerSecond);
  r.NarrowScan();
  std::vector<double> centres, rates;
  std::vector<bool> lines;
  double peakFreq = 0;
  r.AddTickObserver([&](const TickSpectrum& t) {
    centres.push_back(t.centreFreq);
    rates.push_back(t.sampleRate);
    lines.push_back(t.lineDrawn);
    peakFreq = t.peak.PeakFreq;
    // The peak is the strongest displayed bin of the log power handed over.
    EXPECT_EQ(t.logPower[analysis::DisplayBin(t.peak.PeakIndex)], t.peak.PeakLevel);
  });
  r.Tick();
  r.Tick();
  EXPECT_EQ(centres, (std::vector<double>{1000.0, 1000.0}));
  EXPECT_EQ(rates, (std::vector<double>{50.0, 50.0}));
  EXPECT_EQ(lines, (std::vector<bool>{false, true}));  // interval 2 at scan width 1
  EXPECT_DOUBLE_EQ(peakFreq, r.LastPeak().PeakFreq);
}

TEST_F(TickTest, TheSidecarsTickCountsTheBlocksWordsNotThoseDecodedDuringTheFft) {
  WriteBoardIni(/*boot=*/true, 0, "signal=tone:1010");
  Receiver& r = Start();
  Run(platform::kMicrosPerSecond);
  const std::string log = AppPath("day.log");
  ASSERT_EQ(r.StartLog(log), std::nullopt);
  Run(2 * platform::kMicrosPerSecond);
  const std::uint64_t before = r.Link().Stream().Log().WordsLogged();
  // A second of the stream arrives while the FFT lets notifications run.
  bool ran = false;
  dispatch = [&] {
    if (ran) return;
    ran = true;
    Run(platform::kMicrosPerSecond);
  };
  r.Tick();
  dispatch = nullptr;
  ASSERT_GT(r.Link().Stream().Log().WordsLogged(), before);
  ASSERT_EQ(r.StopLog(), std::nullopt);
  std::ifstream in(dsplink::SidecarPath(log));
  const dsplink::Sidecar sidecar = dsplink::ReadSidecar(in);
  ASSERT_EQ(sidecar.Ticks.size(), 1u);
  EXPECT_EQ(sidecar.Ticks[0].Words, before);
}

TEST_F(TickTest, SpectrumOfTheBoardStreamFindsTheTone) {
  WriteBoardIni(/*boot=*/true, 0, "signal=tone:1010");
  Receiver& r = Start();
  ASSERT_TRUE(ui_.errors.empty()) << ui_.Errors();
  Run(4 * platform::kMicrosPerSecond);
  EXPECT_NE(r.Link().Stream().SampleIndex(), 0);
  r.Tick();
  // A tone 10 Hz above the centre: the peak lies within one bin (0.39 Hz) of it.
  const std::string freq = ui_.Readout(Readout::PeakFreq);
  ASSERT_EQ(freq.substr(freq.size() - 3), " Hz") << freq;
  EXPECT_NEAR(std::stod(freq), 1010.0, 0.4) << freq;
  EXPECT_NEAR(r.LastPeak().PeakFreq, 1010.0, 0.4);
}

// The rows' own time on the live board: every sample's arrival is in the board's trace, and
// each tick counts those that came by its time. Ticks come up to 40 ms late, as a busy
// program's timer does; a row must be timed by its window's newest sample as if its count had
// been read the moment that sample came (the arrival's time less the window's middle), not by
// its tick, at spans where a tick is a whole number of samples and where it is not. The
// driver hands the bytes over 16 at a time (two samples), so one tick's count may lag its
// newest arrival by two periods and more; the least over a window's ticks lags less: under a
// period with the 3 ticks at 80 Hz, 1.5 with 5 at 40 Hz, 1/16 with 76 at 2.5 Hz. (Here the rows
// came 0.1 to 7.1, 0.4 to 17.9 and 0.4 to 5.0 ms after the arrival, timed by the tick 0.1 to
// 18.3, 0.4 to 56.6 and 3.9 to 633.5 ms.)
TEST_F(TickTest, TheWindowsTimeFollowsItsSamplesArrivalNotTheTick) {
  struct Case {
    std::uint8_t code;
    platform::Micros slack;  // [µs] how much later than its arrival a row may be timed
  };
  for (const Case c : {Case{0, 10'000}, Case{1, 30'000}, Case{5, 20'000}}) {
    platform::Micros opened = -1;
    platform::DeviceFactory devices(
        clock_,
        [&](const std::string& options, platform::Clock& clock, std::string& error) {
          opened = clock.Now();
          return board::OpenSimulatedBoard(options, clock, error);
        },
        quenmark::testing::TestSerialPaths());
    ReceiverSettings settings = BoardSettings(/*boot=*/false, 0, "preloaded,signal=tone:1000.3");
    settings.tuning.scanWidthCode = c.code;
    ReceiverOptions options;
    options.appDir = AppDir();
    options.settings = settings;
    Receiver r(devices, options, ui_);
    struct Row {
      platform::Micros at, utc, window;
      std::uint64_t stored;
      bool fresh;
    };
    std::vector<Row> rows;
    r.AddTickObserver([&](const TickSpectrum& t) {
      rows.push_back({t.at, t.utc, t.windowUtc, r.Link().Stream().SamplesStored(), t.fresh});
    });
    r.Start();
    ASSERT_TRUE(r.PortOpen()) << ui_.Errors();
    std::uint32_t noise = 7;
    for (int k = 0; k < 200; ++k) {
      noise = noise * 1664525u + 1013904223u;
      const platform::Micros late = noise % 40'000;  // [µs]
      quenmark::testing::RunOnVirtualClock(
          clock_, opened + (k + 1) * 1'250'000 + late - clock_.Now(),
          [&](platform::Micros timeout) { r.WaitForEvent(timeout); });
      r.Tick();
    }
    r.Shutdown();
    // Each sample's Q word ends with a group marked 10: the sample is in once it came.
    std::vector<platform::Micros> arrived;
    std::ifstream trace(TracePath());
    for (std::string line; std::getline(trace, line);) {
      const auto at = line.find(" board byte ");
      if (at == std::string::npos) continue;
      if ((std::stoi(line.substr(at + 12), nullptr, 16) & 0xC0) != 0x80) continue;
      arrived.push_back(opened + std::llround(std::stod(line.substr(0, at)) * 1e6));
    }
    const double rate = 100.0 / (1 << c.code);
    int checked = 0;
    for (const Row& row : rows) {
      if (!row.fresh) continue;
      ASSERT_LE(row.stored, arrived.size()) << "code " << int(c.code);
      const platform::Micros came = arrived[row.stored - 1];
      ASSERT_LE(came, row.at) << "code " << int(c.code);
      const platform::Micros truth = came + (row.utc - row.at) - peaklog::WindowCentreDelay(rate);
      EXPECT_GE(row.window - truth, -1) << "code " << int(c.code) << " count " << row.stored;
      EXPECT_LE(row.window - truth, c.slack) << "code " << int(c.code) << " count " << row.stored;
      ++checked;
    }
    EXPECT_GT(checked, 80) << "code " << int(c.code);
  }
}

}  // namespace
}  // namespace instrument::testing
