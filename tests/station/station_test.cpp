// The station's loop on the virtual clock, over a stand-in instrument (a steady tone drawn into
// a real dopplergram) and a file system that can be made to fail.
#include "station.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <filesystem>
#include <fstream>
#include <set>
#include <sstream>

#include "../platform/without_root.h"
#include "dopplergram.h"
#include "held_memory.h"
#include "output_layout.h"
#include "peak_row.h"
#include "regular_file.h"
#include "station_group.h"

namespace station {
namespace {

namespace fs = std::filesystem;
using platform::Micros;
constexpr Micros kSecond = platform::kMicrosPerSecond;
constexpr Micros kHour = 3600 * kSecond;
constexpr int kTicksPerHour = 2880;

// The real file system, with a switch that makes every write fail as on a full disk, and a
// record of what was replaced.
class FillableFileSystem final : public FileSystem {
 public:
  FileError MakeDirectory(const std::string& path) override { return real_.MakeDirectory(path); }
  FileError CheckOwnDirectory(const std::string& path) override {
    return real_.CheckOwnDirectory(path);
  }
  FileError MakeSubdirectory(const std::string& path) override {
    return real_.MakeSubdirectory(path);
  }
  FileError Append(const std::string& path, const std::string& data) override {
    if (full) return "cannot write " + path + ": No space left on device";
    return real_.Append(path, data);
  }
  FileError Replace(const std::string& path, const std::string& data) override {
    if (full) return "cannot write " + path + ": No space left on device";
    replaced.push_back(fs::path(path).filename().string());
    return real_.Replace(path, data);
  }
  std::optional<long long> FileSize(const std::string& path) override {
    return real_.FileSize(path);
  }
  std::optional<FileIdentity> Identity(const std::string& path) override {
    return real_.Identity(path);
  }

  bool full = false;
  std::vector<std::string> replaced;  // names given to Replace

 private:
  PosixFileSystem real_;
};

// A tone at 1003 Hz whose column is drawn each tick; a port that can be pulled; a raw log
// that gets six bytes a tick through the same file system.
class FakeInstrument final : public Instrument {
 public:
  FakeInstrument(platform::VirtualClock& clock, FillableFileSystem& files)
      : clock_(clock), files_(files), doppler_(analysis::ClockTimeOfDay(clock)) {}

  bool Start() override {
    ++starts;
    doppler_.Start();
    return portAvailable;
  }
  std::optional<TickReport> Tick() override {
    if (!portAvailable) return std::nullopt;
    ++ticks;
    analysis::TBinArray power{};
    power.fill(1e-2);  // -6 B
    power[3] = 1e4;    // 0 B
    doppler_.DrawDopplerLine(power, 0.0, 1);
    analysis::TBinArray logPower{};
    logPower.fill(-6.0);
    logPower[3] = 0.0;
    if (log_.valid()) {
      // As the real log: written through the descriptor opened at the start, so a file
      // removed meanwhile takes the bytes unseen; a full disk fails the write.
      if (files_.full || !platform::WriteAll(log_.get(), "\x40\x40\x40\x40\x40\x40", 6)) {
        logError_ = "Unable to write the log file " + logPath_ + ": No space left on device";
        log_ = platform::FileDescriptor();
      }
    }
    TickReport report;
    report.centreFreq = 1000.0;
    report.sampleRate = 100.0;
    report.peak.PeakFreq = 1003.0 + 0.001 * static_cast<double>(ticks % 1000);
    report.peak.PeakLevel = -20.0;
    report.peak.NoiseLevel = -60.0;
    report.peak.Snr = 40.0;
    report.logPower = logPower;
    report.columnDrawn = true;
    report.utc = clock_.Utc();
    report.windowUtc = report.utc - 1'481'063;  // the window's middle at 80 Hz
    return report;
  }
  const analysis::Dopplergram& Dopplergram() const override { return doppler_; }
  bool TakePortLost() override { return std::exchange(lostPending, false); }
  bool Reopen() override {
    ++reopens;
    return portAvailable;
  }
  FileError StartLog(const std::string& path) override {
    ++logStarts;
    // Opening works on a full disk too, as it does for the real one.
    std::string error;
    log_ = platform::OpenRegularForWriting(path, /*truncate=*/true, error);
    if (!log_.valid()) return "Unable to create the log file " + error;
    logPath_ = path;
    // And its sidecar beside it, made anew as the real one is.
    const std::string sidecar = path.substr(0, path.size() - 4) + ".sidecar";
    const platform::FileDescriptor side =
        platform::OpenRegularForWriting(sidecar, /*truncate=*/true, error);
    if (side.valid()) platform::WriteAll(side.get(), "sidecar\n", 8);
    return std::nullopt;
  }
  FileError StopLog() override {
    ++logStops;
    log_ = platform::FileDescriptor();
    return std::nullopt;
  }
  bool Logging() const override { return log_.valid(); }
  FileError TakeLogError() override { return std::exchange(logError_, std::nullopt); }
  void Shutdown() override { ++shutdowns; }
  // A wait ends early after signalAfter [µs] when that is set, as a signal ends the real one.
  void WaitForEvent(Micros timeout) override {
    clock_.SleepUntil(clock_.Now() + (signalAfter > 0 ? std::min(timeout, signalAfter) : timeout));
  }
  platform::Clock& Clock() override { return clock_; }

  bool portAvailable = true;
  bool lostPending = false;
  Micros signalAfter = 0;
  int starts = 0, ticks = 0, reopens = 0, logStarts = 0, logStops = 0, shutdowns = 0;

 private:
  platform::VirtualClock& clock_;
  FillableFileSystem& files_;
  analysis::Dopplergram doppler_;
  platform::FileDescriptor log_;
  std::string logPath_;
  FileError logError_;
};

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> FileLines(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return Lines(text.str());
}

std::size_t Count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

class StationTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() /
            ("station_" + std::to_string(::getpid()) + "_" +
             ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(root_);
    config_.output = (root_ / "out").string();
    config_.port = "sim";
  }
  void TearDown() override { fs::remove_all(root_); }

  Station& Make() {
    station_ = std::make_unique<Station>(config_, instrument_, files_, out_, err_, &renderer_);
    return *station_;
  }
  InlineDayRenderer renderer_{[this](const std::string& log, const std::string& picture) {
    rendered_.push_back(fs::path(log).filename().string());
    return files_.Replace(picture, "picture of " + log);
  }};
  void RunFor(Micros span) { station_->RunUntil(clock_.Now() + span, signals_); }
  fs::path Out(const std::string& name) const { return root_ / "out" / name; }

  fs::path root_;
  CaptureConfig config_;
  // 2026-01-01T12:00:00Z at Now() = 0.
  platform::VirtualClock clock_{0};
  FillableFileSystem files_;
  FakeInstrument instrument_{clock_, files_};
  std::ostringstream out_, err_;
  std::vector<std::string> rendered_;
  StationSignals signals_;
  std::unique_ptr<Station> station_;
};

TEST_F(StationTest, TwentyFiveHoursOfDaysGrabsAndRows) {
  Station& station = Make();
  ASSERT_TRUE(station.Start()) << err_.str();
  RunFor(2 * kHour);
  const long early = testsupport::HeldKilobytes();
  RunFor(23 * kHour + 1);  // the tick at 25 h too
  const long late = testsupport::HeldKilobytes();
  std::printf("held memory after 2 h: %ld kB, after 25 h: %ld kB\n", early, late);
#ifndef QM_SANITIZED_BUILD
  // (The address sanitizer keeps freed memory in quarantine: there the figure says nothing.)
  EXPECT_LT(late - early, 2048) << "memory grows over the virtual day";
#endif
  station.Shutdown();
  EXPECT_EQ(err_.str(), "");

  // Ticks at 1.25 s steps from 12:00:01.25; midnight falls on tick 34560, which is the next
  // day's first row.
  EXPECT_EQ(instrument_.ticks, 72'000);
  const auto day1 = FileLines(Out("2026-01-01/2026-01-01.csv"));
  const auto day2 = FileLines(Out("2026-01-02/2026-01-02.csv"));
  ASSERT_EQ(day1.size(), 1u + 34'559);
  ASSERT_EQ(day2.size(), 1u + 37'441);
  EXPECT_EQ(day1[0] + "\n", peaklog::kPeakLogHeader);
  EXPECT_EQ(day2[0] + "\n", peaklog::kPeakLogHeader);
  EXPECT_EQ(day1[1].substr(0, 25), "2026-01-01T12:00:01.250Z,");
  EXPECT_EQ(day1.back().substr(0, 25), "2026-01-01T23:59:58.750Z,");
  EXPECT_EQ(day2[1].substr(0, 25), "2026-01-02T00:00:00.000Z,");

  // One grab per 10 minutes on the marks: 12:10 .. 13:00 the next day.
  std::set<std::string> grabs;
  for (const char* day : {"2026-01-01", "2026-01-02"})
    for (const auto& entry : fs::directory_iterator(Out(day)))
      if (entry.path().filename().string().find('T') != std::string::npos)
        grabs.insert(entry.path().filename().string());
  EXPECT_EQ(grabs.size(), 150u);
  EXPECT_EQ(*grabs.begin(), "20260101T1210Z.png");
  EXPECT_EQ(*grabs.rbegin(), "20260102T1300Z.png");
  EXPECT_TRUE(grabs.count("20260102T0000Z.png"));
  const auto status = Lines(out_.str());
  ASSERT_EQ(status.size(), 151u);  // and "stopped"
  EXPECT_EQ(status[0],
            "2026-01-01T12:10:00.000Z 2026-01-01/20260101T1210Z.png latest.png latest.csv"
            "  peak 1003.480 Hz -20.0 dB  SNR 40.0 dB");

  // The day's raw log, rotated at the first tick of the new day (so the samples of its last
  // 1.25 s still land in the old day's log), and its picture rendered once the day was over.
  EXPECT_EQ(fs::file_size(Out("2026-01-01/2026-01-01.log")), 6u * 34'560);
  EXPECT_EQ(fs::file_size(Out("2026-01-02/2026-01-02.log")), 6u * 37'440);
  EXPECT_EQ(rendered_, std::vector<std::string>{"2026-01-01.log"});
  EXPECT_TRUE(fs::exists(Out("2026-01-01/2026-01-01.png")));
  EXPECT_FALSE(fs::exists(Out("2026-01-02/2026-01-02.png")));

  // latest.*: the last hour of rows, the last grab, always replaced whole.
  const auto latest = FileLines(Out("latest.csv"));
  EXPECT_EQ(latest.size(), 1u + kTicksPerHour + 1);  // an hour, both ends included
  EXPECT_EQ(latest.back(), day2.back());
  QImage picture;
  ASSERT_TRUE(picture.load(QString::fromStdString(Out("latest.png").string())));
  EXPECT_EQ(picture.size(), QSize(632, 237));
  EXPECT_EQ(Count(Lines(out_.str()).front(), "latest"), 2u);
  std::size_t latestReplaced = 0;
  for (const std::string& name : files_.replaced)
    latestReplaced += name == "latest.png" || name == "latest.csv";
  EXPECT_EQ(latestReplaced, 300u);
  for (const auto& entry : fs::directory_iterator(Out("")))
    EXPECT_NE(entry.path().filename().string().front(), '.') << "no file left half made";
  EXPECT_EQ(instrument_.shutdowns, 1);
}

// Records what the station tells, checking each column against the live picture as it is told.
class Follower final : public StationObserver {
 public:
  explicit Follower(const Instrument& instrument) : instrument_(instrument) {}
  void TickMeasured(const StationTick& tick) override {
    rows.push_back(peaklog::PeakLine(tick.row));
    ASSERT_NE(tick.column, nullptr);
    ASSERT_EQ(tick.column->size(), QSize(1, 237));
    const analysis::Dopplergram& live = instrument_.Dopplergram();
    for (int y = 0; y < 237; ++y)
      ASSERT_EQ(tick.column->pixel(0, y), live.Picture().pixel(live.DopplerColumn() - 1, y)) << y;
    EXPECT_EQ(tick.report.logPower[3], 0.0);
  }
  void GrabWritten(const GrabFiles& files) override { grabs.push_back(files); }
  void DayClosed(const ClosedDay& day) override { days.push_back(day); }

  std::vector<std::string> rows;
  std::vector<GrabFiles> grabs;
  std::vector<ClosedDay> days;

 private:
  const Instrument& instrument_;
};

TEST_F(StationTest, ObserversAreToldEachTickGrabAndClosedDay) {
  const Micros midnight = 1'767'312'000 * kSecond;  // 2026-01-02T00:00:00Z
  clock_.SetUtc(midnight - 15 * 60 * kSecond);
  Station& station = Make();
  Follower follower(instrument_);
  station.AddObserver(follower);
  ASSERT_TRUE(station.Start());
  RunFor(20 * 60 * kSecond);
  station.Shutdown();

  // Each tick's row is the one the day's CSV got.
  auto rows = FileLines(Out("2026-01-01/2026-01-01.csv"));
  const auto day2 = FileLines(Out("2026-01-02/2026-01-02.csv"));
  rows.erase(rows.begin());
  rows.insert(rows.end(), day2.begin() + 1, day2.end());
  ASSERT_EQ(follower.rows.size(), rows.size());
  for (std::size_t i = 0; i < rows.size(); ++i) ASSERT_EQ(follower.rows[i], rows[i] + "\n") << i;

  ASSERT_EQ(follower.grabs.size(), 2u);  // 23:50 and 00:00
  EXPECT_EQ(follower.grabs[1].at, midnight);
  EXPECT_EQ(follower.grabs[1].grab, Out("2026-01-02/20260102T0000Z.png").string());
  EXPECT_EQ(follower.grabs[1].latestPicture, Out("latest.png").string());
  EXPECT_EQ(follower.grabs[1].latestPeaks, Out("latest.csv").string());

  ASSERT_EQ(follower.days.size(), 1u);
  const ClosedDay& day = follower.days[0];
  EXPECT_EQ(day.day, midnight - 86'400 * kSecond);
  EXPECT_EQ(day.logs, std::vector<std::string>{Out("2026-01-01/2026-01-01.log").string()});
  EXPECT_EQ(day.peaks, Out("2026-01-01/2026-01-01.csv").string());
  EXPECT_EQ(day.pictures, std::vector<std::string>{Out("2026-01-01/2026-01-01.png").string()});
}

TEST_F(StationTest, AGrabShowsTheLastColumnsAtItsRightEdgeOverTheTitle) {
  config_.grabColumns = 100;
  Station& station = Make();
  ASSERT_TRUE(station.Start());
  RunFor(50 * 1'250'000 + 1);  // 50 columns: fewer than the grab shows
  const QImage grab = station.GrabPicture(clock_.Utc());
  ASSERT_EQ(grab.size(), QSize(100, 237));
  const QImage& live = instrument_.Dopplergram().Picture();
  for (int x = 0; x < 50; ++x)
    for (int y = 0; y < 220; y += 7)
      ASSERT_EQ(grab.pixel(50 + x, y), live.pixel(x, y)) << x << "," << y;
  EXPECT_EQ(grab.pixel(10, 100), qRgb(255, 255, 255)) << "no columns yet: white";
  // The title strip holds dark text on white.
  int dark = 0;
  for (int y = 220; y < 237; ++y)
    for (int x = 0; x < 100; ++x) dark += qGray(grab.pixel(x, y)) < 128;
  EXPECT_GT(dark, 20);
}

TEST_F(StationTest, APortThatHangsUpIsRetriedAndTheGapShows) {
  Station& station = Make();
  ASSERT_TRUE(station.Start());
  RunFor(60 * kSecond);
  instrument_.lostPending = true;
  instrument_.portAvailable = false;
  RunFor(22 * kSecond);
  instrument_.portAvailable = true;
  RunFor(60 * kSecond);
  station.Shutdown();

  const auto lines = Lines(err_.str());
  ASSERT_EQ(lines.size(), 2u) << err_.str();
  EXPECT_EQ(lines[0], "quenmark capture: the port sim went away; trying again every 5 s");
  EXPECT_EQ(lines[1],
            "quenmark capture: the port sim is back: board booted and tuned; capture goes on");
  EXPECT_EQ(instrument_.reopens, 5) << "every 5 s: four refused, the fifth took";
  // No rows for the time without a port: the largest step between rows is the gap.
  const auto rows = FileLines(Out("2026-01-01/2026-01-01.csv"));
  // 47 ticks before the loss at 60 s; back at 85 s (the fifth try), ticks from 86.25 s to
  // 142 s.
  EXPECT_EQ(rows.size(), 1u + 47 + 45);
  EXPECT_EQ(rows[47].substr(11, 12), "12:00:58.750");
  EXPECT_EQ(rows[48].substr(11, 12), "12:01:26.250");
}

TEST_F(StationTest, APortThatDoesNotOpenAtStartIsRetried) {
  instrument_.portAvailable = false;
  Station& station = Make();
  ASSERT_TRUE(station.Start());
  RunFor(12 * kSecond);
  EXPECT_EQ(Count(err_.str(), "did not open"), 1u) << err_.str();
  EXPECT_EQ(instrument_.reopens, 2);
  EXPECT_EQ(instrument_.ticks, 0);
  instrument_.portAvailable = true;
  RunFor(6 * kSecond);
  EXPECT_EQ(Count(err_.str(), "is back"), 1u) << err_.str();
  EXPECT_GT(instrument_.ticks, 0);
}

TEST_F(StationTest, AFullDiskIsToldOncePerFileAndWritingResumes) {
  config_.grabMinutes = 1;
  Station& station = Make();
  ASSERT_TRUE(station.Start());
  RunFor(3 * 60 * kSecond);
  const auto before = FileLines(Out("2026-01-01/2026-01-01.csv"));
  const std::string firstGrab = Out("2026-01-01/20260101T1201Z.png").string();
  const auto firstGrabSize = fs::file_size(firstGrab);
  files_.full = true;
  RunFor(3 * 60 * kSecond);
  files_.full = false;
  RunFor(3 * 60 * kSecond);
  station.Shutdown();

  const std::string err = err_.str();
  for (const char* what : {"peak CSV", "grab", "latest.png", "latest.csv", "raw log"}) {
    EXPECT_EQ(Count(err, std::string("tries the ") + what + " again"), 1u) << what << "\n" << err;
    EXPECT_EQ(Count(err, std::string("the ") + what + " is written again"), 1u) << what;
  }
  EXPECT_NE(err.find("No space left on device"), std::string::npos);
  // What was written before is whole; rows went on after the disk emptied.
  const auto after = FileLines(Out("2026-01-01/2026-01-01.csv"));
  ASSERT_GT(after.size(), before.size() + 100);
  for (std::size_t i = 0; i < before.size(); ++i) ASSERT_EQ(after[i], before[i]);
  for (const std::string& row : after) ASSERT_EQ(std::count(row.begin(), row.end(), ','), 8);
  EXPECT_EQ(fs::file_size(firstGrab), firstGrabSize);
  QImage grab;
  EXPECT_TRUE(grab.load(QString::fromStdString(firstGrab)));
  EXPECT_FALSE(fs::exists(Out("2026-01-01/20260101T1205Z.png"))) << "grabbed while full";
  EXPECT_TRUE(fs::exists(Out("2026-01-01/20260101T1208Z.png")));
  // The raw log went on in the day's second file; the first one kept what it had.
  EXPECT_GE(instrument_.logStarts, 2);
  const auto firstLog = fs::file_size(Out("2026-01-01/2026-01-01.log"));
  EXPECT_EQ(firstLog, 6u * 143) << "the ticks of the three minutes before the disk filled";
  const auto logSize = firstLog + fs::file_size(Out("2026-01-01/2026-01-01-2.log"));
  // 432 ticks, 144 of them while full, and at most 10 s (8 ticks) before the log is tried again.
  EXPECT_GE(logSize, 6u * (432 - 144 - 8));
}

TEST_F(StationTest, AnOutputDirectoryTakenAwayIsMadeAgain) {
  config_.grabMinutes = 1;
  Station& station = Make();
  ASSERT_TRUE(station.Start());
  RunFor(90 * kSecond);
  fs::remove_all(Out(""));
  RunFor(3 * 60 * kSecond);
  station.Shutdown();
  // Rows, grabs, latest.* and the raw log are back in a new directory of the same name.
  const auto rows = FileLines(Out("2026-01-01/2026-01-01.csv"));
  ASSERT_GT(rows.size(), 100u);
  EXPECT_EQ(rows[0] + "\n", peaklog::kPeakLogHeader);
  EXPECT_TRUE(fs::exists(Out("2026-01-01/20260101T1204Z.png")));
  EXPECT_TRUE(fs::exists(Out("latest.png")));
  EXPECT_GT(fs::file_size(Out("2026-01-01/2026-01-01.log")), 0u);
  // The open log went on into the removed file: noticed at the next tick, and a new one made.
  EXPECT_EQ(Count(err_.str(), "was removed or moved while open; the day goes on in"), 1u)
      << err_.str();
}

TEST_F(StationTest, AMovedDayFolderIsNoticedAndTheLogGoesOnInANewOne) {
  Station& station = Make();
  ASSERT_TRUE(station.Start());
  RunFor(30 * kSecond);
  fs::rename(Out("2026-01-01"), root_ / "moved");
  const auto movedSize = fs::file_size(root_ / "moved" / "2026-01-01.log");
  RunFor(30 * kSecond);
  station.Shutdown();
  EXPECT_LE(fs::file_size(root_ / "moved" / "2026-01-01.log"), movedSize + 6)
      << "at most the next tick's bytes go into the moved file";
  EXPECT_GE(fs::file_size(Out("2026-01-01/2026-01-01.log")), 6u * 20);
  EXPECT_EQ(Count(err_.str(), "quenmark capture: the raw log " +
                                  Out("2026-01-01/2026-01-01.log").string() +
                                  " was removed or moved while open; the day goes on in " +
                                  Out("2026-01-01/2026-01-01.log").string() + "\n"),
            1u)
      << err_.str();
  EXPECT_EQ(Lines(err_.str()).size(), 1u) << err_.str();
}

TEST_F(StationTest, ALogMovedAwayByLogrotateKeepsItsSidecar) {
  Station& station = Make();
  ASSERT_TRUE(station.Start());
  RunFor(10 * kSecond);
  std::ofstream(Out("2026-01-01/2026-01-01.sidecar")) << "the first log's times\n";
  fs::rename(Out("2026-01-01/2026-01-01.log"), Out("2026-01-01/2026-01-01.log.1"));
  signals_.reopen = true;
  RunFor(5 * kSecond);
  station.Shutdown();
  EXPECT_EQ(FileLines(Out("2026-01-01/2026-01-01.sidecar")),
            std::vector<std::string>{"the first log's times"});
  EXPECT_GT(fs::file_size(Out("2026-01-01/2026-01-01-2.log")), 0u);
  EXPECT_FALSE(fs::exists(Out("2026-01-01/2026-01-01.log")));
}

TEST_F(StationTest, AStormOfHangUpsReopensOnceATickAndSaysSoOnlyWhenItWorked) {
  Station& station = Make();
  ASSERT_TRUE(station.Start());
  RunFor(5 * kSecond);
  instrument_.signalAfter = 10'000;
  for (int i = 0; i < 100; ++i) {  // 100 SIGHUPs in a second
    signals_.reopen = true;
    RunFor(10'000);
  }
  instrument_.signalAfter = 0;
  RunFor(5 * kSecond);
  EXPECT_LE(instrument_.logStarts, 1 + 2) << "one reopen a tick at most";
  EXPECT_GE(instrument_.logStarts, 2);
  EXPECT_EQ(Count(out_.str(), " files reopened\n"), std::size_t(instrument_.logStarts - 1));
  EXPECT_FALSE(fs::exists(Out("2026-01-01/2026-01-01-4.log")));

  // A reopen that fails says why, and not that the files were reopened.
  const std::size_t reopened = Count(out_.str(), " files reopened\n");
  fs::remove_all(Out("2026-01-01"));
  fs::create_directories(root_ / "elsewhere");
  fs::create_directory_symlink(root_ / "elsewhere", Out("2026-01-01"));
  signals_.reopen = true;
  RunFor(2 * kSecond);
  station.Shutdown();
  EXPECT_EQ(Count(out_.str(), " files reopened\n"), reopened) << out_.str();
  EXPECT_NE(err_.str().find("is a symbolic link, not a directory"), std::string::npos)
      << err_.str();
  EXPECT_TRUE(fs::is_empty(root_ / "elsewhere"));
}

// A renderer that takes a few polls per picture and can be made to fail one.
class SlowRenderer final : public DayRenderer {
 public:
  FileError Start(const std::string& log, const std::string&) override {
    ++running;
    maxRunning = std::max(maxRunning, running);
    started.push_back(fs::path(log).filename().string());
    polls = 0;
    return std::nullopt;
  }
  std::optional<FileError> Finished() override {
    if (++polls < 3) return std::nullopt;
    --running;
    if (started.back() == failing)
      return FileError("the render of " + failing + " failed (exit status 1)");
    return FileError{};
  }
  int running = 0, maxRunning = 0, polls = 0;
  std::vector<std::string> started;
  std::string failing;
};

TEST_F(StationTest, ADaysSegmentsAreRenderedOneAfterAnotherAndAFailureIsTold) {
  clock_.SetUtc(platform::VirtualClock::kVirtualUtcStart + 11 * kHour + 59 * 60 * kSecond);
  SlowRenderer renderer;
  renderer.failing = "2026-01-01-2.log";
  station_ = std::make_unique<Station>(config_, instrument_, files_, out_, err_, &renderer);
  ASSERT_TRUE(station_->Start());
  for (int i = 0; i < 2; ++i) {  // three segments before midnight
    RunFor(10 * kSecond);
    signals_.reopen = true;
  }
  RunFor(60 * kSecond);
  station_->Shutdown();
  EXPECT_EQ(renderer.started,
            (std::vector<std::string>{"2026-01-01.log", "2026-01-01-2.log", "2026-01-01-3.log"}));
  EXPECT_EQ(renderer.maxRunning, 1);
  EXPECT_EQ(renderer.running, 0);
  EXPECT_EQ(Count(err_.str(), "quenmark capture: the day's picture " +
                                  Out("2026-01-01/2026-01-01-2.png").string() +
                                  " was not made: the render of 2026-01-01-2.log failed (exit "
                                  "status 1)\n"),
            1u)
      << err_.str();
  EXPECT_EQ(Lines(err_.str()).size(), 1u) << err_.str();
}

TEST_F(StationTest, AClockSteppedBackGrabsOnAndSaysSoOnce) {
  config_.grabMinutes = 1;
  Station& station = Make();
  ASSERT_TRUE(station.Start());
  RunFor(3 * 60 * kSecond);
  clock_.SetUtc(clock_.Utc() - kHour);  // 12:03 -> 11:03
  RunFor(3 * 60 * kSecond);
  station.Shutdown();
  EXPECT_TRUE(fs::exists(Out("2026-01-01/20260101T1105Z.png")));
  const auto lines = Lines(err_.str());
  ASSERT_EQ(lines.size(), 1u) << err_.str();
  EXPECT_EQ(lines[0].rfind("quenmark capture: the clock went back 3598.750 s, from "
                           "2026-01-01T12:02:58.750Z to 2026-01-01T11:03:00.000Z",
                           0),
            0u)
      << lines[0];
  EXPECT_NE(lines[0].find("the next grab is at 2026-01-01T11:04:00.000Z"), std::string::npos)
      << lines[0];
}

TEST_F(StationTest, OnTheSimulatedBoardItSaysSoAtTheStartAndInEachStatusLine) {
  config_.grabMinutes = 1;
  Station& station = Make();
  station.SetSimulatedBoard("sim:signal=demo");
  ASSERT_TRUE(station.Start());
  RunFor(3 * 60 * kSecond);
  EXPECT_EQ(err_.str(),
            "quenmark capture: the port sim is the simulated board (sim:signal=demo), not a "
            "receiver: what is recorded is made up\n");
  const auto status = Lines(out_.str());
  ASSERT_EQ(status.size(), 2u);  // 12:01 and 12:02
  for (const std::string& line : status) EXPECT_TRUE(line.ends_with("  (simulated board)")) << line;
}

TEST_F(StationTest, HangUpSignalReopensTheLogAndStopEndsTheRun) {
  Station& station = Make();
  ASSERT_TRUE(station.Start());
  RunFor(10 * kSecond);
  signals_.reopen = true;
  RunFor(2 * kSecond);
  EXPECT_EQ(instrument_.logStops, 1);
  EXPECT_EQ(instrument_.logStarts, 2);
  EXPECT_TRUE(instrument_.Logging());
  // A log that has data is never written over: the reopened one is the day's second.
  EXPECT_EQ(fs::file_size(Out("2026-01-01/2026-01-01.log")), 6u * 7);  // ticks before 10 s
  RunFor(1'250'000);
  EXPECT_GT(fs::file_size(Out("2026-01-01/2026-01-01-2.log")), 0u);
  EXPECT_NE(out_.str().find(" files reopened\n"), std::string::npos);
  signals_.stop = true;
  station.Run(signals_);
  EXPECT_EQ(instrument_.shutdowns, 1);
  EXPECT_FALSE(instrument_.Logging());
  EXPECT_NE(out_.str().find(" stopped\n"), std::string::npos);
}

TEST_F(StationTest, AnEmptyDayLogIsTakenAgainAndOneWithDataIsKept) {
  // A run that ended before its first word left the day's log empty: the next run writes into
  // it. One that left data goes on in the first empty or new segment.
  struct Case {
    std::vector<std::pair<std::string, std::string>> before;  // name, content
    std::string written;                                      // the log that gets the data
    std::string absent;
  };
  const Case cases[] = {
      {{{"2026-01-01.log", ""}}, "2026-01-01.log", "2026-01-01-2.log"},
      {{{"2026-01-01.log", "data"}, {"2026-01-01-2.log", ""}}, "2026-01-01-2.log",
       "2026-01-01-3.log"},
  };
  for (const Case& c : cases) {
    fs::remove_all(Out(""));
    fs::create_directories(Out("2026-01-01"));
    for (const auto& [name, content] : c.before) std::ofstream(Out("2026-01-01/" + name)) << content;
    Station& station = Make();
    ASSERT_TRUE(station.Start());
    RunFor(5 * kSecond);
    station.Shutdown();
    EXPECT_GT(fs::file_size(Out("2026-01-01/" + c.written)), 0u) << c.written;
    EXPECT_FALSE(fs::exists(Out("2026-01-01/" + c.absent))) << c.absent;
    if (c.before.size() > 1) {
      EXPECT_EQ(fs::file_size(Out("2026-01-01/2026-01-01.log")), 4u) << "kept as it was";
    }
  }
}

TEST_F(StationTest, AnOutputThatCannotBeMadeStopsTheStart) {
  std::ofstream(root_.string() + "-file") << "x";
  config_.output = root_.string() + "-file/out";
  Station& station = Make();
  EXPECT_FALSE(station.Start());
  EXPECT_EQ(Count(err_.str(), "\n"), 1u) << err_.str();
  EXPECT_EQ(instrument_.starts, 0) << "the port is not touched";
  fs::remove(root_.string() + "-file");
}

// The station as another user could try to turn it: links, FIFOs and a folder put in its
// output directory beforehand. Run as an unprivileged user (root passes some checks unseen).
TEST_F(StationTest, LinksAndFifosPlantedInTheOutputAreNotFollowedNorWaitedOn) {
  const fs::path dir = fs::temp_directory_path() / ("station_attack_" + std::to_string(::getpid()));
  fs::remove_all(dir);
  const bool held = testsupport::HoldsWithoutRoot([&] {
    ::alarm(60);  // a station held in open() ends the check instead of the suite
    const auto fail = [&](const std::string& why) {
      std::fprintf(stderr, "%s\nerr:\n%s\nout:\n%s\n", why.c_str(), err_.str().c_str(),
                   out_.str().c_str());
      return false;
    };
    const fs::path out = dir / "out";
    fs::create_directories(out);
    fs::create_directories(dir / "elsewhere");
    std::ofstream(dir / "victim") << "secret";
    fs::permissions(dir / "victim", fs::perms::owner_read | fs::perms::owner_write);
    fs::create_symlink(dir / "victim", out / "latest.csv.tmp");
    fs::create_symlink(dir / "victim", out / "latest.png.tmp");
    // Today's folder a link elsewhere; tomorrow's with FIFOs at its CSV and log.
    fs::create_directory_symlink(dir / "elsewhere", out / "2026-01-01");
    fs::create_directories(out / "2026-01-02");
    if (::mkfifo((out / "2026-01-02" / "2026-01-02.csv").c_str(), 0644) != 0 ||
        ::mkfifo((out / "2026-01-02" / "2026-01-02.log").c_str(), 0644) != 0)
      return fail("mkfifo");
    config_.output = out.string();
    config_.grabMinutes = 1;
    clock_.SetUtc(platform::VirtualClock::kVirtualUtcStart + 11 * kHour + 58 * 60 * kSecond);
    Station& station = Make();
    if (!station.Start()) return fail("refused to start");
    RunFor(4 * 60 * kSecond);  // across midnight
    station.Shutdown();
    std::ifstream victim(dir / "victim");
    std::string text;
    std::getline(victim, text);
    if (text != "secret") return fail("the victim was written: " + text);
    if (!fs::is_symlink(out / "latest.csv.tmp")) return fail("the planted link was replaced");
    if (!fs::is_regular_file(fs::symlink_status(out / "latest.csv")) ||
        !fs::is_regular_file(fs::symlink_status(out / "latest.png")))
      return fail("no latest.*");
    if (!fs::is_empty(dir / "elsewhere")) return fail("wrote through the linked day folder");
    const std::string err = err_.str();
    if (err.find((out / "2026-01-01").string() + " is a symbolic link, not a directory") ==
        std::string::npos)
      return fail("the linked day folder was not told");
    // The FIFO at tomorrow's CSV held nothing up (the run went on past midnight) and took
    // no rows; its failure is the peak CSV's, told once already.
    if (out_.str().find("2026-01-02T00:01:00.000Z 2026-01-02/20260102T0001Z.png") ==
        std::string::npos)
      return fail("no grab after midnight");
    if (err.find("the peak CSV is written again") != std::string::npos)
      return fail("the FIFO taken for the CSV");
    // The day's raw log went around the FIFO at its name.
    if (fs::file_size(out / "2026-01-02" / "2026-01-02-2.log") == 0) return fail("no log");
    return true;
  });
  fs::remove_all(dir);
  EXPECT_TRUE(held);
}

TEST_F(StationTest, AnOutputDirectoryOthersCanWriteIntoOrOwnIsRefused) {
  fs::create_directories(Out(""));
  fs::permissions(Out(""), fs::perms::all);  // 0777
  Station& station = Make();
  EXPECT_FALSE(station.Start());
  EXPECT_EQ(err_.str(), "quenmark capture: " + config_.output +
                            " can be written by other users (mode 777); refused as the output "
                            "directory\n");
  EXPECT_EQ(instrument_.starts, 0);
  EXPECT_FALSE(fs::exists(Out("2026-01-01")));
  // A line break in the name is shown escaped: still one line.
  err_.str("");
  config_.output = (root_ / "a\nquenmark capture: all fine").string();
  fs::create_directories(config_.output);
  fs::permissions(config_.output, fs::perms::all);
  EXPECT_FALSE(Make().Start());
  EXPECT_EQ(Lines(err_.str()).size(), 1u) << err_.str();
  EXPECT_NE(err_.str().find("a\\x0Aquenmark capture: all fine can be written"), std::string::npos)
      << err_.str();
  config_.output = (root_ / "out").string();
  if (::geteuid() != 0) return;  // another user's directory takes root to make
  fs::permissions(Out(""), fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec |
                               fs::perms::others_read | fs::perms::others_exec);
  const bool held = testsupport::HoldsWithoutRoot([&] {
    err_.str("");
    Station& other = Make();
    return !other.Start() &&
           err_.str().find(
               " belongs to another user (uid 0); refused as the "
               "output directory\n") != std::string::npos &&
           instrument_.starts == 0;
  });
  EXPECT_TRUE(held);
}

// Channels of one receiver in one loop: every station ticks on time (none waits out another's
// tick period), a SIGHUP reopens every one's files, a stop shuts every one down.
TEST_F(StationTest, AGroupOfStationsTicksEachOnTimeAndReopensAndStopsThemAll) {
  FakeInstrument second(clock_, files_);
  CaptureConfig a = config_, b = config_;
  a.output = (root_ / "out" / "A").string();
  b.output = (root_ / "out" / "B").string();
  Station first(a, instrument_, files_, out_, err_, &renderer_);
  Station other(b, second, files_, out_, err_, &renderer_);
  StationGroup group;
  group.Add("A", 5'000'000, first);
  group.Add("B", 10'000'000, other);
  ASSERT_TRUE(group.Start());
  group.RunUntil(clock_.Now() + 60 * kSecond, clock_, signals_);
  for (const FakeInstrument* i : {&instrument_, &second}) EXPECT_NEAR(i->ticks, 48, 1);
  signals_.reopen = true;
  group.RunUntil(clock_.Now() + 5 * kSecond, clock_, signals_);
  EXPECT_FALSE(signals_.reopen);
  signals_.stop = true;
  group.Run(signals_);
  for (const FakeInstrument* i : {&instrument_, &second}) {
    EXPECT_EQ(i->logStarts, 2);
    EXPECT_EQ(i->shutdowns, 1);
  }
  EXPECT_EQ(FileLines(Out("A/2026-01-01/2026-01-01.csv")).size(), FileLines(Out("B/2026-01-01/2026-01-01.csv")).size());
  ASSERT_EQ(group.channels().size(), 2u);
  EXPECT_EQ(group.channels()[1].name, "B");
  EXPECT_EQ(group.channels()[1].carrierHz, 10'000'000);
}

}  // namespace
}  // namespace station
