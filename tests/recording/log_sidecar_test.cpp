// The log's sidecar: what Log On writes beside the log, read back; and the times it holds.
#include "log_sidecar.h"

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <fstream>
#include <sstream>

#include "iso_time.h"

namespace dsplink {
namespace {

using platform::kMicrosPerSecond;
using platform::Micros;

// In microseconds, like every Micros value here.
constexpr Micros kHour = 3600 * kMicrosPerSecond;
// 2026-12-24T10:59:30Z
constexpr Micros kUtc = (20811LL * 86400 + 10 * 3600 + 59 * 60 + 30) * kMicrosPerSecond;

TEST(IsoTime, ParsesTheFormsTheCommandLineTakes) {
  struct Case {
    const char* name;
    const char* text;
    Micros utc;
    int offset;
    bool hasOffset;
  };
  // Utc is the local time less its offset: 05:29:30-05:30 is 10:59:30Z, with an offset of -(5 * 60
  // + 30) = -330 minutes. A text without an offset is read as UTC, and only HasOffset tells it
  // from one that ends in Z.
  const Case cases[] = {
      {"utc", "2026-12-24T10:59:30Z", kUtc, 0, true},
      {"no offset is utc", "2026-12-24T10:59:30", kUtc, 0, false},
      {"offset", "2026-12-24T11:59:30+01:00", kUtc, 60, true},
      {"negative offset", "2026-12-24T05:29:30-05:30", kUtc, -330, true},
      {"compact offset", "2026-12-24T11:59:30+0100", kUtc, 60, true},
      {"hours offset", "2026-12-24T11:59:30+01", kUtc, 60, true},
      {"fraction", "2026-12-24T10:59:30.25Z", kUtc + 250000, 0, true},
      {"blank for T", "2026-12-24 10:59:30Z", kUtc, 0, true},
      {"minutes only", "2026-12-24T10:59Z", kUtc - 30 * kMicrosPerSecond, 0, true},
      {"date only", "2026-12-24", kUtc - (10 * 3600 + 59 * 60 + 30) * kMicrosPerSecond, 0, false},
      {"leap day", "2028-02-29T00:00:00Z", 1835395200LL * kMicrosPerSecond, 0, true},
  };
  for (const Case& c : cases) {
    const auto t = ParseIsoTime(c.text);
    ASSERT_TRUE(t) << c.name;
    EXPECT_EQ(t->Utc, c.utc) << c.name;
    EXPECT_EQ(t->OffsetMinutes, c.offset) << c.name;
    EXPECT_EQ(t->HasOffset, c.hasOffset) << c.name;
  }
  // Among these are a day the month lacks (2026 is no leap year), hour 24, minute 60, a separator
  // or sign with nothing after it, trailing text, and an offset of 15 hours.
  for (const char* bad : {"", "2026-12-24T", "2026-13-01", "2026-02-29", "2026-12-24T24:00",
                          "2026-12-24T10:60", "2026-12-24T10:59:30+", "2026-12-24T10:59:30Zx",
                          "yesterday", "2026-12-24T10:59:30.Z", "2026-12-24T10:59:30+15:00"})
    EXPECT_FALSE(ParseIsoTime(bad)) << bad;
}

// The first argument is UTC and the second the minutes to add for local time; six fraction digits
// are written even when they are zero. The third case crosses midnight: 10:59:30 plus 13 hours and
// 60 seconds is 00:00:30 on the next day.
TEST(IsoTime, FormatsLocalTimeWithItsOffsetAndReadsBack) {
  EXPECT_EQ(FormatIsoTime(kUtc + 13000, 60), "2026-12-24T11:59:30.013000+01:00");
  EXPECT_EQ(FormatIsoTime(kUtc, -330), "2026-12-24T05:29:30.000000-05:30");
  EXPECT_EQ(FormatIsoTime(kUtc + 13 * kHour + 60 * kMicrosPerSecond + 1, 0),
            "2026-12-25T00:00:30.000001+00:00");
  // The odd 7 microseconds and the negative half-hour offset would show any rounding or lost sign
  // on the way back.
  const auto back = ParseIsoTime(FormatIsoTime(kUtc + 7, -330));
  ASSERT_TRUE(back);
  EXPECT_EQ(back->Utc, kUtc + 7);
  EXPECT_EQ(back->OffsetMinutes, -330);
}

TEST(SidecarPath, ReplacesTheLogExtension) {
  EXPECT_EQ(SidecarPath("/d/day.log"), "/d/day.sidecar");
  EXPECT_EQ(SidecarPath("/d/day.raw"), "/d/day.raw.sidecar");
  // With no name before the extension there is nothing to replace, so the suffix is added instead.
  EXPECT_EQ(SidecarPath(".log"), ".log.sidecar");
  // Rotated (logrotate's NAME.log.1 beside NAME.sidecar.1): the number stays at the end.
  EXPECT_EQ(SidecarPath("/d/day.log.1"), "/d/day.sidecar.1");
  EXPECT_EQ(SidecarPath("/d/day.log.12"), "/d/day.sidecar.12");
  // Only digits after ".log." count as a rotation number. Other text, or none at all, makes it an
  // ordinary name that gets the suffix at its end.
  EXPECT_EQ(SidecarPath("/d/day.log.x"), "/d/day.log.x.sidecar");
  EXPECT_EQ(SidecarPath("/d/day.log."), "/d/day.log..sidecar");
}

class LogSidecarTest : public ::testing::Test {
 protected:
  void SetUp() override { ASSERT_TRUE(dir_.isValid()); }
  std::string LogPath() const { return (dir_.path() + "/day.log").toStdString(); }
  // The raw text, so that a test can pin the exact format without relying on ReadSidecar, which
  // could share a mistake with the writer.
  std::string Text() const {
    std::ifstream in(SidecarPath(LogPath()));
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
  }

  QTemporaryDir dir_;
  // Local noon while UTC is 10:59:30: the recorder's offset is one hour.
  platform::VirtualClock clock_ = [] {
    platform::VirtualClock clock(5 * kMicrosPerSecond, 12 * kHour);
    // kUtc plus 30 s is 11:00:00Z against a local 12:00:00, which gives the +01:00 in the start
    // record.
    clock.SetUtc(kUtc + 30 * kMicrosPerSecond);
    return clock;
  }();
  LogSidecar sidecar_;
};

// Observe and Tick take the count of words logged so far. The first word is a Q without its I, so
// a tuning change belongs to sample (words - 1) / 2, rounded down: 300 words give 149 and 501 give
// 250. Tick offsets run from the start record, not from Create.
TEST_F(LogSidecarTest, WritesStartTuningChangesAndTicksInOrder) {
  // Create and Close return an error when they fail, so a false result is success.
  ASSERT_FALSE(sidecar_.Create(LogPath(), "tirnak 1.1.0", /*firstWordIsQ=*/true));
  const LogTuning start{1000.0, 0, 3};
  sidecar_.Observe(0, start, clock_);  // nothing logged yet: no start
  clock_.Advance(13000);
  // The first words are in, so the start is written now, 13 ms after noon, with the first tuning
  // at sample 0.
  sidecar_.Observe(9, start, clock_);
  sidecar_.Observe(41, start, clock_);  // unchanged: nothing written
  clock_.Advance(1237000);
  // 1237000 is the time since the start at 13 ms; the calendar time has moved the full 1250000
  // since the clock was set up.
  sidecar_.Tick(251, start, clock_, clock_.Now(), clock_.Utc());
  sidecar_.Observe(300, {1003.125, 0, 3}, clock_);
  clock_.Advance(1250000);
  // The wall clock is set back 7 s: the tick's calendar time follows it, its offset does not.
  clock_.SetUtc(clock_.Utc() - 7 * kMicrosPerSecond);
  // The scan width code changes in the same call, and its tuning record has to come before the
  // tick.
  sidecar_.Tick(501, {1003.125, 2, 3}, clock_, clock_.Now(), clock_.Utc());
  EXPECT_FALSE(sidecar_.Close());
  EXPECT_EQ(Text(),
            "quenmark-sidecar 2\n"
            "program tirnak 1.1.0\n"
            "start 2026-12-24T12:00:00.013000+01:00\n"
            "first Q\n"
            "tuning 0 1000 0 3\n"
            "tick 251 1237000 " + std::to_string(kUtc + 30 * kMicrosPerSecond + 1250000) + "\n"
            "tuning 149 1003.125 0 3\n"
            "tuning 250 1003.125 2 3\n"
            "tick 501 2487000 " + std::to_string(kUtc + 23 * kMicrosPerSecond + 2500000) + "\n");

  std::ifstream in(SidecarPath(LogPath()));
  const Sidecar s = ReadSidecar(in);
  EXPECT_EQ(s.Program, "tirnak 1.1.0");
  EXPECT_EQ(s.StartUtc, kUtc + 30 * kMicrosPerSecond + 13000);
  EXPECT_EQ(s.OffsetMinutes, 60);
  EXPECT_TRUE(s.FirstWordIsQ);
  ASSERT_EQ(s.Tunings.size(), 3u);
  EXPECT_EQ(s.Tunings[1].Sample, 149u);
  EXPECT_EQ(s.Tunings[1].Tuning, (LogTuning{1003.125, 0, 3}));
  EXPECT_EQ(s.Tunings[2].Tuning.ScanWidthCode, 2);
  ASSERT_EQ(s.Ticks.size(), 2u);
  EXPECT_EQ(s.Ticks[1].Words, 501u);
  EXPECT_EQ(s.Ticks[1].Offset, 2487000);
  EXPECT_EQ(s.Ticks[0].Utc, kUtc + 30 * kMicrosPerSecond + 1250000);
  EXPECT_EQ(s.Ticks[1].Utc, kUtc + 23 * kMicrosPerSecond + 2500000);
  EXPECT_FALSE(s.Unterminated);
}

TEST_F(LogSidecarTest, ALogStartedByATickTakesTheTicksOwnReadings) {
  ASSERT_FALSE(sidecar_.Create(LogPath(), "tirnak 1.1.0", /*firstWordIsQ=*/false));
  // The tick read the clock, then its first words came in before the sidecar was told.
  const Micros at = clock_.Now();
  const Micros utc = clock_.Utc();
  clock_.Advance(300);
  // No Observe came first, so this tick also starts the log. Were the start taken from the clock
  // as it is now, it would lie 300 microseconds after the tick's own reading and the offset would
  // not be 0.
  sidecar_.Tick(64, {1000.0, 0, 0}, clock_, at, utc);
  EXPECT_FALSE(sidecar_.Close());
  std::ifstream in(SidecarPath(LogPath()));
  const Sidecar s = ReadSidecar(in);
  ASSERT_EQ(s.Ticks.size(), 1u);
  EXPECT_EQ(s.Ticks[0].Offset, 0);
  EXPECT_EQ(s.Ticks[0].Utc, utc);
}

// Version 1 ticks hold no calendar time, so the reader derives it: a start at kUtc and an offset
// of 1250005 give kUtc + 1250005. A wall clock set during the recording cannot show in such a
// file.
TEST(ReadSidecar, AVersion1SidecarsTicksAreAtTheStartPlusTheirOffset) {
  std::istringstream in(
      "quenmark-sidecar 1\nprogram tirnak 1.1.0\nstart 2026-12-24T11:59:30+01:00\nfirst I\n"
      "tuning 0 1000 0 0\ntick 10 5\ntick 12 1250005\n");
  const Sidecar s = ReadSidecar(in);
  EXPECT_EQ(s.Version, 1);
  ASSERT_EQ(s.Ticks.size(), 2u);
  EXPECT_EQ(s.Ticks[0].Utc, kUtc + 5);
  EXPECT_EQ(s.Ticks[1].Utc, kUtc + 1250005);
}

TEST_F(LogSidecarTest, ATuningChangeWhileOnlyTheFirstQWordIsLoggedAppliesFromSampleZero) {
  // The log's first word is a Q whose I came before it: it belongs to no sample.
  ASSERT_FALSE(sidecar_.Create(LogPath(), "tirnak 1.1.0", /*firstWordIsQ=*/true));
  sidecar_.Observe(1, {1000.0, 0, 0}, clock_);
  sidecar_.Observe(1, {1002.0, 0, 0}, clock_);
  sidecar_.Observe(2, {1004.0, 0, 0}, clock_);  // sample 0's I is in: it is still sample 0
  sidecar_.Observe(3, {1006.0, 0, 0}, clock_);
  EXPECT_FALSE(sidecar_.Close());
  std::ifstream in(SidecarPath(LogPath()));
  const Sidecar s = ReadSidecar(in);
  // One record from the start and one for each change, though three of them fall on sample 0: the
  // reader has to accept tunings that share a sample number.
  ASSERT_EQ(s.Tunings.size(), 4u);
  EXPECT_EQ(s.Tunings[1].Sample, 0u);
  EXPECT_EQ(s.Tunings[2].Sample, 0u);
  EXPECT_EQ(s.Tunings[3].Sample, 1u);
}

TEST_F(LogSidecarTest, CreateFailsInAMissingDirectory) {
  const auto error = sidecar_.Create(dir_.path().toStdString() + "/none/day.log", "tirnak 1", false);
  ASSERT_TRUE(error);
  // The message names the sidecar's path, not the log's.
  EXPECT_NE(error->find("none/day.sidecar"), std::string::npos) << *error;
  EXPECT_FALSE(sidecar_.IsOpen());
}

TEST(ReadSidecar, RefusesWhatDoesNotParse) {
  const std::string head = "quenmark-sidecar 1\nprogram tirnak 1.1.0\n";
  const std::string started = head + "start 2026-12-24T12:00:00.000000+01:00\nfirst I\n";
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  // Each text breaks one rule, and its message is only a part of the full one. Version 2 cases
  // swap the first line and keep the rest of the valid head. 1e400 is too large for a double.
  const Case cases[] = {
      {"empty", "", "empty"},
      {"other file", "hello\n", "line 1: not a log sidecar"},
      {"later version", "quenmark-sidecar 3\n", "line 1: sidecar version 3"},
      {"version 0", "quenmark-sidecar 0\n", "line 1: sidecar version 0"},
      {"version 2 tick without its calendar time",
       "quenmark-sidecar 2\n" + started.substr(head.find('\n') + 1) + "tuning 0 1000 0 0\ntick 10 5\n",
       "line 6: \"tick WORDS MICROS UTC\""},
      {"version 2 calendar time before 1970",
       "quenmark-sidecar 2\n" + started.substr(head.find('\n') + 1) +
           "tuning 0 1000 0 0\ntick 10 5 -1\n",
       "line 6: calendar time outside"},
      {"version 1 tick with a calendar time", started + "tuning 0 1000 0 0\ntick 10 5 7\n",
       "line 6: \"tick WORDS MICROS\""},
      {"start without offset", head + "start 2026-12-24T12:00:00\n", "line 3: bad start time"},
      {"tuning before first", head + "start 2026-12-24T12:00:00Z\ntuning 0 1000 0 0\n",
       "line 4: \"tuning"},
      {"first tuning not at 0", started + "tuning 5 1000 0 0\n", "line 5: tuning records"},
      {"code out of range", started + "tuning 0 1000 6 0\n", "line 5: scan width code"},
      {"gain out of range", started + "tuning 0 1000 0 16\n", "line 5: input gain"},
      {"bad centre", started + "tuning 0 1e400 0 0\n", "line 5: bad centre frequency"},
      {"tick going back", started + "tuning 0 1000 0 0\ntick 10 5\ntick 9 6\n",
       "line 7: tick records must go forward"},
      {"tick time going back", started + "tuning 0 1000 0 0\ntick 10 5\ntick 11 4\n",
       "line 7: tick records must go forward"},
      {"tick word count", started + "tuning 0 1000 0 0\ntick -1 5\n", "line 6: bad word count"},
      {"unknown", started + "tuning 0 1000 0 0\nbogus 1\n", "line 6: unknown record"},
      {"no tuning", started, "ends before"},
  };
  for (const Case& c : cases) {
    std::istringstream in(c.text);
    try {
      ReadSidecar(in);
      // Reached only when ReadSidecar did not throw. An exception of another type is not caught
      // here and fails the test as well.
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const std::runtime_error& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos)
          << c.name << ": " << e.what();
    }
  }
}

TEST(ReadSidecar, LeavesOutALastLineCutShort) {
  // The last line has no newline, as when writing stopped midway. Parsed as a record, "tick 2"
  // would be refused for its missing offset; it is dropped instead, and Unterminated tells the
  // caller so.
  std::istringstream in(
      "quenmark-sidecar 1\nprogram tirnak 1.1.0\nstart 2026-12-24T12:00:00Z\nfirst I\n"
      "tuning 0 1000 0 0\ntick 10 5\ntick 2");
  const Sidecar s = ReadSidecar(in);
  EXPECT_TRUE(s.Unterminated);
  EXPECT_EQ(s.Ticks.size(), 1u);
}

}  // namespace
}  // namespace dsplink
