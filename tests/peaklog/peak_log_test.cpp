#include "peak_log.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <charconv>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <iterator>

#include "file_size_limit.h"

namespace peaklog {
namespace {

using testsupport::FileSizeLimit;

// Reads the whole file through a separate stream, in binary so that line ends are compared as
// written. A file that cannot be opened gives an empty string, which fails the comparison with the
// header.
std::string Contents(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

constexpr platform::Micros kSecond = platform::kMicrosPerSecond;

struct UtcCase {
  const char* name;
  platform::Micros utc;
  const char* text;
};
// Printed as its name, so that the case's test name is the same in every build.
inline void PrintTo(const UtcCase& c, std::ostream* os) { *os << c.name; }

class UtcTextCase : public ::testing::TestWithParam<UtcCase> {};

// -1'000 µs is second -1 plus 999'000 µs, so the split into seconds and milliseconds has to round
// down, not towards zero, to give 23:59:59.999.
TEST_P(UtcTextCase, IsIsoWithMillisecondsAndZ) {
  EXPECT_EQ(UtcText(GetParam().utc), GetParam().text);
}

// Seconds from `date -u -d ... +%s`.
INSTANTIATE_TEST_SUITE_P(
    Times, UtcTextCase,
    ::testing::Values(
        UtcCase{"Epoch", 0, "1970-01-01T00:00:00.000Z"},
        UtcCase{"Milliseconds", 1'798'074'172 * kSecond + 123'456, "2026-12-24T01:02:52.123Z"},
        UtcCase{"MicrosecondsAreCutNotRounded", 59 * kSecond + 999'999, "1970-01-01T00:00:59.999Z"},
        UtcCase{"LeapDay", 1'709'164'800 * kSecond + 1'000, "2024-02-29T00:00:00.001Z"},
        UtcCase{"Before1970", -1'000, "1969-12-31T23:59:59.999Z"}),
    [](const auto& info) { return std::string(info.param.name); });

// The C library's calendar, as the texts were once made.
std::string LibraryText(platform::Micros utc, bool micros) {
  platform::Micros secs = utc / kSecond;
  if (utc % kSecond < 0) --secs;
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, micros ? "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ" : "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ",
                tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                static_cast<int>(micros ? utc - secs * kSecond : (utc - secs * kSecond) / 1000));
  return buf;
}

// Every day's first and last microsecond from 1600 to 2500 (leap years and the centuries that
// are not), and times across the years 0000..9999 and beyond: the library's texts.
TEST(UtcText, IsTheCalendarsOnEveryDay) {
  constexpr platform::Micros kDay = 86'400 * kSecond;
  const platform::Micros from = -11'676'096'000LL * kSecond;  // 1600-01-01
  for (platform::Micros day = from; day < from + 900LL * 366 * kDay; day += kDay) {
    for (const platform::Micros t : {day, day + kDay - 1, day + 43'210 * kSecond + 987'654}) {
      ASSERT_EQ(UtcText(t), LibraryText(t, false)) << t;
      ASSERT_EQ(UtcMicrosText(t), LibraryText(t, true)) << t;
    }
  }
  std::uint64_t x = 88172645463325252ULL;
  for (int i = 0; i < 100000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    // -62167219200 s is 0000-01-01, 253402300799 s 9999-12-31T23:59:59; a little beyond both.
    const platform::Micros t =
        (-63'000'000'000LL + static_cast<platform::Micros>(x % 317'000'000'000ULL)) * kSecond +
        static_cast<platform::Micros>(x % 1'000'000);
    ASSERT_EQ(UtcText(t), LibraryText(t, false)) << t;
    ASSERT_EQ(UtcMicrosText(t), LibraryText(t, true)) << t;
  }
}

std::string Fixed(double v, int decimals) {
  char buf[400];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return std::string(buf, r.ptr);
}

// Frequencies and levels as std::to_chars writes them, for values of every size, negative
// zero, exact halves of the last digit, and the largest and smallest the line may carry.
TEST(PeakLine, FixedDecimalsAreTheLibrarysForEveryValue) {
  std::vector<double> values = {0.0, -0.0, 1000.0, -9990.0, 0.0005, -0.0005, 0.0015, 2.5e-10,
                                1000.0009765625, -12.3456, 999999999.9999999, 1e9, 1e10, 1e-12,
                                -1e-13, 4e-324, std::numeric_limits<double>::infinity(),
                                std::numeric_limits<double>::quiet_NaN()};
  std::uint64_t x = 2463534242ULL;
  for (int i = 0; i < 200000; ++i) {
    x ^= x << 13;
    x ^= x >> 7;
    x ^= x << 17;
    const double unit = static_cast<double>(x >> 11) / 9007199254740992.0;  // [0, 1)
    const int decade = static_cast<int>(x % 23) - 13;                       // 1e-13 .. 1e9
    values.push_back((x & 1 ? -1.0 : 1.0) * unit * std::pow(10.0, decade));
    // A multiple of 2^-12 of about a kilohertz: halves of the last printed digit among them.
    values.push_back(1000.0 + static_cast<double>(x % 4096) / 4096.0);
  }
  for (const double v : values) {
    PeakRow row{0, v, 100.0, v, v, v, v};
    const std::string line = PeakLine(row);
    const std::string expected = "1970-01-01T00:00:00.000Z," + Fixed(v, 9) + ",100," + Fixed(v, 9) +
                                 "," + Fixed(v, 3) + "," + Fixed(v, 3) + "," + Fixed(v, 3) +
                                 ",acquired,1970-01-01T00:00:00.000000Z\n";
    ASSERT_EQ(line, expected) << std::hexfloat << v;
  }
}

// The sample rate as the shortest text that reads back as it (std::to_chars), for every scan
// width's rate and for whole numbers around where the exponent form becomes the shorter.
TEST(PeakLine, TheSampleRateIsItsShortestText) {
  for (const double rate : {100.0, 50.0, 25.0, 12.5, 6.25, 3.125, 1.0, 0.0, -0.0, -100.0, 9999.0,
                            10000.0, 99999.0, 100000.0, 1e6, 1e22, 0.1, 48000.0}) {
    char buf[64];
    const std::string expected(buf, std::to_chars(buf, buf + sizeof buf, rate).ptr);
    const std::string line = PeakLine(PeakRow{0, 1000.0, rate, 1000.0, 0.0, 0.0, 0.0});
    EXPECT_EQ(line.substr(0, line.find(",", 40)), "1970-01-01T00:00:00.000Z,1000.000000000," + expected)
        << rate;
  }
}

TEST(PeakLine, WritesEachColumnWithAPointAndFixedDecimals) {
  PeakRow row{
      1'798'074'172 * kSecond + 5'000, 1000.0, 3.125, 1003.0123456789, -12.3456, -40.5, 28.1544};
  row.WindowUtc = 1'798'074'172 * kSecond - 47'512'345;
  EXPECT_EQ(PeakLine(row),
            "2026-12-24T01:02:52.005Z,1000.000000000,3.125,1003.012345679,-12.346,-40.500,"
            "28.154,acquired,2026-12-24T01:02:04.487655Z\n");
  row = {0, 12345.5, 100.0, -0.25, -9990.0, -9990.0, 0.0};
  row.Tracked = true;
  row.WindowUtc = -1;
  EXPECT_EQ(PeakLine(row),
            "1970-01-01T00:00:00.000Z,12345.500000000,100,-0.250000000,-9990.000,-9990.000,"
            "0.000,tracked,1969-12-31T23:59:59.999999Z\n");
}

TEST(PeakLine, MakePeakRowTakesTheEstimateTheTuningAndTheWindowsTime) {
  analysis::PeakEstimate e;
  e.PeakFreq = 1001.5;
  e.PeakLevel = -3.0;
  e.NoiseLevel = -43.0;
  e.Snr = 40.0;
  e.Tracked = true;
  const PeakRow r = MakePeakRow(7 * kSecond, 5 * kSecond + 123, 1000.0, 50.0, e, false);
  PeakRow expected{7 * kSecond, 1000.0, 50.0, 1001.5, -3.0, -43.0, 40.0};
  expected.Tracked = true;
  expected.WindowUtc = 5 * kSecond + 123;
  EXPECT_EQ(PeakLine(r), PeakLine(expected));
  EXPECT_FALSE(r.Valid);
}

// The middle of the window (127.5 sample periods before the newest sample), one input sample
// (the newest sample is made with the last input before its period ends) and the board's
// filter delay, from the taps' lengths: 26 at 8000/s, 19 at each halving but the last, 67 at
// the last: e.g. code 0: 1/8000 + 12.5/8000 + 9 (1/1600 + 1/800 + 1/400) + 33/200 s =
// 0.2060625 s.
struct DelayCase {
  double rate;
  platform::Micros delay;  // [µs]
};

TEST(WindowCentreDelay, IsHalfTheWindowPlusTheChainsOutputDelayAtEachSpan) {
  for (const DelayCase c : {DelayCase{100.0, 1'275'000 + 206'063},
                            DelayCase{12.5, 10'200'000 + 1'676'063},
                            DelayCase{3.125, 40'800'000 + 6'716'063}}) {
    EXPECT_EQ(WindowCentreDelay(c.rate), c.delay) << c.rate;
  }
}

class PeakLogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep tests that run at the same time out of each other's
    // files.
    dir_ = std::filesystem::path(::testing::TempDir()) /
           ("peaklog-" + std::to_string(::getpid()) + "-" +
            ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::filesystem::create_directories(dir_);
  }
  void TearDown() override { std::filesystem::remove_all(dir_); }
  std::filesystem::path dir_;
};

const PeakRow kRow{1'798'074'172 * kSecond, 1000.0, 100.0, 1003.25, -10.0, -50.0, 40.0};
const std::string kHeader = kPeakLogHeader;

TEST_F(PeakLogTest, HeaderThenEachRowIsInTheFileAsSoonAsItIsWritten) {
  PeakLog log;
  const auto path = dir_ / "peaks.csv";
  ASSERT_EQ(log.Create(path.string()), std::nullopt);
  EXPECT_TRUE(log.Logging());
  EXPECT_EQ(log.Path(), path.string());
  EXPECT_EQ(Contents(path),
            "utc,centre_hz,sample_rate,peak_hz,peak_db,noise_db,snr_db,track,window_utc\n");
  log.Write(kRow);
  EXPECT_EQ(Contents(path), kHeader + PeakLine(kRow)) << "read while the log is open";
  PeakRow stale = kRow;
  stale.Valid = false;
  log.Write(stale);
  EXPECT_EQ(Contents(path), kHeader + PeakLine(kRow)) << "a row that measured nothing";
  PeakRow later = kRow;
  later.Utc += 1'250'000;
  log.Write(later);
  EXPECT_EQ(Contents(path), kHeader + PeakLine(kRow) + PeakLine(later));
  EXPECT_EQ(log.Close(), std::nullopt);
  EXPECT_FALSE(log.Logging());
  log.Write(kRow);
  EXPECT_EQ(Contents(path), kHeader + PeakLine(kRow) + PeakLine(later))
      << "nothing is written once it is closed";
}

TEST_F(PeakLogTest, StartingAgainTruncates) {
  PeakLog log;
  const auto path = dir_ / "again.csv";
  ASSERT_EQ(log.Create(path.string()), std::nullopt);
  log.Write(kRow);
  log.Write(kRow);
  // Create is called here without a Close before it; the first log's two rows are gone and only
  // the header and the new row remain.
  ASSERT_EQ(log.Create(path.string()), std::nullopt);
  log.Write(kRow);
  EXPECT_EQ(Contents(path), kHeader + PeakLine(kRow));
}

TEST_F(PeakLogTest, RefusesWhatCannotBeCreatedOrIsNoRegularFile) {
  // A plain open of a FIFO for writing waits until a reader appears, and this one has none, so
  // Create has to refuse it without blocking or the test hangs.
  const auto fifo = dir_ / "fifo";
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  for (const std::string& path : {(dir_ / "missing" / "p.csv").string(), dir_.string(),
                                  fifo.string(), std::string("/dev/null")}) {
    PeakLog log;
    const auto error = log.Create(path);
    ASSERT_TRUE(error) << path;
    EXPECT_NE(error->find(path), std::string::npos) << *error;
    EXPECT_FALSE(log.Logging()) << path;
  }
}

TEST_F(PeakLogTest, AFailedWriteIsReportedOnceAndLeavesWholeRows) {
  PeakLog log;
  const auto path = dir_ / "full.csv";
  const std::string row = PeakLine(kRow);
  {
    // Room for the header, two rows and half of a third.
    FileSizeLimit limit(kHeader.size() + 2 * row.size() + row.size() / 2);
    ASSERT_EQ(log.Create(path.string()), std::nullopt);
    log.Write(kRow);
    log.Write(kRow);
    EXPECT_EQ(log.TakeError(), std::nullopt);
    log.Write(kRow);
    // TakeError hands the message over and clears it, and the failure has already ended logging,
    // so the fourth Write is ignored and leaves no new error.
    const auto error = log.TakeError();
    ASSERT_TRUE(error);
    EXPECT_NE(error->find(path.string()), std::string::npos) << *error;
    EXPECT_FALSE(log.Logging()) << "logging stops";
    log.Write(kRow);
    EXPECT_EQ(log.TakeError(), std::nullopt) << "reported once";
  }
  EXPECT_EQ(Contents(path), kHeader + row + row) << "the half row is cut off";
  EXPECT_EQ(log.Close(), std::nullopt);
}

TEST_F(PeakLogTest, AHeaderThatCannotBeWrittenIsACreateError) {
  PeakLog log;
  // Ten bytes are fewer than the header needs, so the failure comes from Create itself and not
  // from a later Write.
  FileSizeLimit limit(10);
  const auto error = log.Create((dir_ / "tiny.csv").string());
  ASSERT_TRUE(error);
  EXPECT_FALSE(log.Logging());
}

}  // namespace
}  // namespace peaklog
