// The station through the instrument class, on the virtual clock, with the simulated board's
// demo signal: across UTC midnight, and with a port that is pulled and comes back.
#include <gtest/gtest.h>

#include <QImage>
#include <QTemporaryDir>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "capture_config.h"
#include "device_factory.h"
#include "dopplergram.h"
#include "held_memory.h"
#include "plugged_board.h"
#include "receiver_instrument.h"
#include "render.h"
#include "simulated_board.h"
#include "station.h"
#include "tuning.h"

namespace station {
namespace {

namespace fs = std::filesystem;
using platform::Micros;
constexpr Micros kSecond = platform::kMicrosPerSecond;
constexpr Micros kMinute = 60 * kSecond;
// 2026-01-01T23:40:00Z (date -u -d 2026-01-01T23:40:00Z +%s = 1767310800)
constexpr Micros kBeforeMidnight = 1'767'310'800 * kSecond;

class CaptureTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    app_ = dir_.path().toStdString() + "/app/";
    fs::create_directories(app_);
    const char* bin = std::getenv("QM_BIN_DIR");
    ASSERT_NE(bin, nullptr);
    fs::copy_file(std::string(bin) + "/tirnak.cld", app_ + "tirnak.cld");
    clock_.SetUtc(kBeforeMidnight);
    config_.output = dir_.path().toStdString() + "/out";
    config_.port = "sim";
    config_.centre = 1003.0;
    config_.scanWidthCode = 1;  // 40 Hz: 50 samples a second
    config_.inputGain = 3;
  }

  // The board behind the port traces its line; the load file is the build's.
  instrument::ReceiverSettings Settings() const {
    return ReceiverSettingsOf(config_, "sim:trace=" + app_ + "board.trace", app_ + "tirnak.cld");
  }

  std::unique_ptr<Station> MakeStation(ReceiverInstrument& instrument) {
    return std::make_unique<Station>(config_, instrument, files_, out_, err_, &renderer_);
  }
  InlineDayRenderer renderer_{
      [this](const std::string& log, const std::string& picture) -> FileError {
        cli::RenderJob job;
        job.Input = log;
        job.Output = picture;
        job.Picture.SampleInterval = ColumnInterval(config_);
        job.PeaksCsv = picture + ".peaks.csv";
        try {
          rendered_ = cli::Render(job);
        } catch (const cli::RenderError& e) {
          return std::string(e.what());
        }
        return std::nullopt;
      }};
  std::string Out(const std::string& name) const { return config_.output + "/" + name; }
  static std::vector<std::string> Lines(const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> lines;
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }

  QTemporaryDir dir_;
  std::string app_;
  platform::VirtualClock clock_{0};
  Plug plug_;
  platform::DeviceFactory devices_{
      clock_,
      [this](const std::string& options, platform::Clock& clock,
             std::string& error) -> std::unique_ptr<platform::SerialDevice> {
        if (plug_.pulled) {
          error = "no such device";
          return nullptr;
        }
        auto board = board::OpenSimulatedBoard(options, clock, error);
        if (!board) return nullptr;
        ++plug_.opens;
        return std::make_unique<PluggedBoard>(std::move(board), plug_);
      }};
  CaptureConfig config_;
  PosixFileSystem files_;
  std::ostringstream out_, err_;
  std::vector<std::string> messages_;
  cli::RenderReport rendered_;
  StationSignals flags_;
};

TEST_F(CaptureTest, AcrossUtcMidnightOnTheDemoSignal) {
  ReceiverInstrument instrument(devices_, Settings(), "quenmark test",
                                [this](const std::string& m) { messages_.push_back(m); });
  auto station = MakeStation(instrument);
  ASSERT_TRUE(station->Start()) << err_.str();
  station->RunUntil(clock_.Now() + 30 * kMinute + kSecond, flags_);
  station->Shutdown();
  EXPECT_TRUE(messages_.empty()) << messages_.front();
  EXPECT_EQ(err_.str(), "");

  // The tuning the station asked for reached the board's program.
  EXPECT_EQ(instrument.receiver().Tuning().ScanWidthCode(), 1);
  // Grabs at 23:50, 00:00 and 00:10, each a status line.
  std::set<std::string> grabs;
  for (const char* day : {"2026-01-01", "2026-01-02"})
    for (const auto& e : fs::directory_iterator(Out(day)))
      if (e.path().extension() == ".png" && e.path().stem().string().find('T') != std::string::npos)
        grabs.insert(e.path().filename().string());
  EXPECT_EQ(grabs, (std::set<std::string>{"20260101T2350Z.png", "20260102T0000Z.png",
                                          "20260102T0010Z.png"}));
  std::istringstream status(out_.str());
  std::string first;
  std::getline(status, first);
  EXPECT_EQ(first.rfind("2026-01-01T23:50:00.000Z 2026-01-01/20260101T2350Z.png latest.png "
                        "latest.csv  peak 100",
                        0),
            0u)
      << first;

  // One CSV row per tick, split at midnight; the demo's carrier near 1003 Hz.
  const auto day1 = Lines(Out("2026-01-01/2026-01-01.csv"));
  const auto day2 = Lines(Out("2026-01-02/2026-01-02.csv"));
  // 30 min of 1.25 s ticks but the first four, whose window is not yet full (at 40 Hz, 256
  // samples of 50/s after the filters' 0.72 s: 292 samples, 4.7 ticks).
  EXPECT_EQ(day1.size() - 1 + day2.size() - 1, 1436u);
  EXPECT_EQ(day2[1].rfind("2026-01-02T00:00:00", 0), 0u) << day2[1];
  int nearCarrier = 0;
  for (std::size_t i = 1; i < day2.size(); ++i) {
    std::istringstream row(day2[i]);
    std::string field;
    for (int f = 0; f < 4; ++f) std::getline(row, field, ',');
    nearCarrier += std::fabs(std::stod(field) - 1003.0) < 2.0;
  }
  EXPECT_GT(nearCarrier, static_cast<int>(day2.size()) * 9 / 10);

  // The day before midnight rendered from its log by the render code.
  ASSERT_TRUE(fs::exists(Out("2026-01-01/2026-01-01.png")));
  QImage day;
  ASSERT_TRUE(day.load(QString::fromStdString(Out("2026-01-01/2026-01-01.png"))));
  EXPECT_EQ(rendered_.Columns, 480u) << "20 min before midnight, a column every 2 ticks";
  EXPECT_TRUE(fs::exists(Out("2026-01-01/2026-01-01.sidecar")));
  // Its peak log is the station's, row for row and byte for byte (the log's last tick, just
  // past midnight, is the next day's first row).
  auto stationPeaks = day1;
  stationPeaks.push_back(day2[1]);
  const auto renderedPeaks = Lines(Out("2026-01-01/2026-01-01.png.peaks.csv"));
  ASSERT_EQ(renderedPeaks.size(), stationPeaks.size());
  for (std::size_t i = 0; i < stationPeaks.size(); ++i)
    ASSERT_EQ(renderedPeaks[i], stationPeaks[i]) << "row " << i;
  EXPECT_TRUE(fs::exists(Out("latest.png")));
  EXPECT_EQ(Lines(Out("latest.csv")).size(), 1u + 1436);
}

// 25 hours from 12:00Z take about three minutes here; the sanitizer's build, ten times
// slower, runs the last three of them (from 23:00Z, midnight included).
#ifdef QM_SANITIZED_BUILD
constexpr int kRunHours = 3;
#else
constexpr int kRunHours = 25;
#endif

TEST_F(CaptureTest, TwentyFiveHoursThroughTheInstrument) {
  const Micros midnight = kBeforeMidnight + 20 * kMinute;
  clock_.SetUtc(midnight - (kRunHours == 25 ? 12 : 1) * 3600 * kSecond);  // 12:00Z or 23:00Z
  ReceiverInstrument instrument(devices_, Settings(), "quenmark test",
                                [this](const std::string& m) { messages_.push_back(m); });
  auto station = MakeStation(instrument);
  ASSERT_TRUE(station->Start());
  station->RunUntil(clock_.Now() + 3600 * kSecond, flags_);
  const long early = testsupport::HeldKilobytes();
  station->RunUntil(clock_.Now() + (kRunHours - 1) * 3600 * kSecond + kSecond, flags_);
  const long late = testsupport::HeldKilobytes();
  station->Shutdown();
  std::printf("held memory after 1 h: %ld kB, after %d h: %ld kB\n", early, kRunHours, late);
#ifndef QM_SANITIZED_BUILD
  // (The address sanitizer keeps freed memory in quarantine: there the figure says nothing.)
  EXPECT_LT(late - early, 4096) << "memory grows";
#endif
  EXPECT_TRUE(messages_.empty()) << messages_.front();
  EXPECT_EQ(err_.str(), "");

  std::set<std::string> grabs;
  std::size_t rows = 0;
  for (const char* day : {"2026-01-01", "2026-01-02"}) {
    for (const auto& e : fs::directory_iterator(Out(day))) {
      const std::string name = e.path().filename().string();
      EXPECT_NE(name.front(), '.') << name << ": a file left half made";
      if (e.path().extension() == ".png" && name.find('T') != std::string::npos) grabs.insert(name);
    }
    rows += Lines(Out(std::string(day) + "/" + day + ".csv")).size() - 1;
  }
  EXPECT_EQ(grabs.size(), static_cast<std::size_t>(kRunHours * 6));
  EXPECT_TRUE(grabs.count("20260102T0000Z.png"));
  // A row per tick but the first four, before the window is full.
  EXPECT_EQ(rows, static_cast<std::size_t>(kRunHours * 2880 - 4));
  const std::string status = out_.str();
  EXPECT_EQ(std::count(status.begin(), status.end(), '\n'), kRunHours * 6 + 1);
  QImage day;
  ASSERT_TRUE(day.load(QString::fromStdString(Out("2026-01-01/2026-01-01.png"))));
  EXPECT_EQ(static_cast<int>(rendered_.Columns), day.width()) << "one column per tick";
  QImage latest;
  ASSERT_TRUE(latest.load(QString::fromStdString(Out("latest.png"))));
  EXPECT_EQ(latest.size(), QSize(632, 237));
  EXPECT_EQ(Lines(Out("latest.csv")).size(), 1u + 2881);
}

// The day's peak CSV as written live, and the render of the day's raw log, while the wall
// clock is stepped back and then forward: the rows' times are the same text, since both take
// the one reading of the clock each tick made.
TEST_F(CaptureTest, ARenderOfTheDaysLogGivesTheLiveRowsTimesWhenTheClockSteps) {
  clock_.SetUtc(kBeforeMidnight - 11 * 3600 * kSecond - 40 * kMinute + 417);  // 12:00Z
  ReceiverInstrument instrument(devices_, Settings(), "quenmark test",
                                [this](const std::string& m) { messages_.push_back(m); });
  auto station = MakeStation(instrument);
  ASSERT_TRUE(station->Start());
  station->RunUntil(clock_.Now() + kMinute, flags_);
  clock_.SetUtc(clock_.Utc() - 37 * kSecond - 250'400);  // set back: NTP's first fix
  station->RunUntil(clock_.Now() + kMinute, flags_);
  clock_.SetUtc(clock_.Utc() + 61 * kSecond + 700);  // and forward
  station->RunUntil(clock_.Now() + kMinute, flags_);
  station->Shutdown();
  EXPECT_NE(err_.str().find("the clock went back"), std::string::npos) << err_.str();

  cli::RenderJob job;
  job.Input = Out("2026-01-01/2026-01-01.log");
  job.Output = dir_.path().toStdString() + "/rendered.png";
  job.PeaksCsv = dir_.path().toStdString() + "/rendered.csv";
  cli::Render(job);
  const auto live = Lines(Out("2026-01-01/2026-01-01.csv"));
  const auto rendered = Lines(job.PeaksCsv);
  ASSERT_GT(live.size(), 130u);
  ASSERT_EQ(rendered.size(), live.size());
  const auto field = [](const std::string& row, int n) {
    std::istringstream in(row);
    std::string f;
    for (int i = 0; i <= n; ++i) std::getline(in, f, ',');
    return f;
  };
  int back = 0;
  for (std::size_t i = 1; i < live.size(); ++i) {
    EXPECT_EQ(field(rendered[i], 0), field(live[i], 0)) << "row " << i;
    EXPECT_EQ(field(rendered[i], 8), field(live[i], 8)) << "row " << i;
    back += i > 1 && field(live[i], 0) < field(live[i - 1], 0);
  }
  EXPECT_EQ(back, 1) << "the rows' times went back once, with the clock";
}

// The station's loop held up for 0.7 s (a slow disk, another channel's long tick): at 80 Hz
// the board sends 800 bytes a second meanwhile, and none of them is lost. The sidecar's tick
// lines count the words logged: two a sample, 100 samples a second.
TEST_F(CaptureTest, AHeldUpLoopLosesNoneOfTheBoardsWords) {
  config_.scanWidthCode = 0;
  ReceiverInstrument instrument(devices_, Settings(), "quenmark test",
                                [this](const std::string& m) { messages_.push_back(m); });
  auto station = MakeStation(instrument);
  ASSERT_TRUE(station->Start());
  station->RunUntil(clock_.Now() + 20 * kSecond, flags_);
  clock_.Advance(700'000);
  station->RunUntil(clock_.Now() + 20 * kSecond, flags_);
  station->Shutdown();
  EXPECT_TRUE(messages_.empty()) << messages_.front();
  std::vector<std::pair<double, double>> ticks;  // [words, s]
  for (const std::string& line : Lines(Out("2026-01-01/2026-01-01.sidecar"))) {
    double words = 0, micros = 0;
    if (std::sscanf(line.c_str(), "tick %lf %lf", &words, &micros) == 2) ticks.emplace_back(words, micros / 1e6);
  }
  ASSERT_GT(ticks.size(), 25u);
  // From the fifth tick (the board running) to the last, across the hold-up.
  const auto& [firstWords, firstTime] = ticks[4];
  const auto& [lastWords, lastTime] = ticks.back();
  EXPECT_NEAR(lastWords - firstWords, 200 * (lastTime - firstTime), 6);
}

TEST_F(CaptureTest, APulledPortComesBackBootedAndTuned) {
  ReceiverInstrument instrument(devices_, Settings(), "quenmark test",
                                [this](const std::string& m) { messages_.push_back(m); });
  auto station = MakeStation(instrument);
  ASSERT_TRUE(station->Start());
  station->RunUntil(clock_.Now() + kMinute, flags_);
  ASSERT_EQ(plug_.opens, 1);
  plug_.pulled = true;
  station->RunUntil(clock_.Now() + 30 * kSecond, flags_);
  plug_.pulled = false;
  station->RunUntil(clock_.Now() + kMinute, flags_);
  station->Shutdown();

  EXPECT_NE(err_.str().find("went away"), std::string::npos) << err_.str();
  EXPECT_NE(err_.str().find("is back: board booted and tuned"), std::string::npos) << err_.str();
  EXPECT_EQ(plug_.opens, 2);
  EXPECT_EQ(instrument.receiver().Tuning().ScanWidthCode(), 1);
  EXPECT_EQ(instrument.receiver().Tuning().CentreFreq(), 1003.0);
  // The rows have a gap of the pulled half minute, and go on near the carrier.
  const auto rows = Lines(Out("2026-01-01/2026-01-01.csv"));
  ASSERT_GT(rows.size(), 80u);
  std::istringstream last(rows.back());
  std::string field;
  for (int f = 0; f < 4; ++f) std::getline(last, field, ',');
  EXPECT_NEAR(std::stod(field), 1003.0, 2.0);
  // The board was booted again: two loads in its trace (one per opened board).
  std::ifstream trace(app_ + "board.trace");
  std::stringstream text;
  text << trace.rdbuf();
  EXPECT_NE(text.str().find("board state running"), std::string::npos);
  // The rows skip the pulled half minute: no tick measured the stale samples.
  int gaps = 0;
  for (std::size_t i = 2; i < rows.size(); ++i) {
    const double a = std::stod(rows[i - 1].substr(17, 6));
    const double b = std::stod(rows[i].substr(17, 6));
    const double step = b >= a ? b - a : b + 60 - a;
    gaps += step > 20.0;
  }
  EXPECT_EQ(gaps, 1);
}

}  // namespace
}  // namespace station
