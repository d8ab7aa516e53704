/*
 * Checks the UTC day and minute names, the paths built from them and the next grab time against
 * fixed instants on or just before one known day.
 */
#include "output_layout.h"

#include <gtest/gtest.h>

namespace station {
namespace {

using platform::Micros;
constexpr Micros kSecond = platform::kMicrosPerSecond;
// 2026-12-24T00:00:00Z  (date -u -d 2026-12-24 +%s = 1798070400)
constexpr Micros kChristmasEve = 1'798'070'400 * kSecond;

TEST(OutputLayout, NamesAreUtcDaysAndMinutes) {
  // This is 13:07:59.999999, the last microsecond of its minute, so a name that rounded instead of
  // truncating would read 1308.
  const Micros t = kChristmasEve + (13 * 3600 + 7 * 60 + 59) * kSecond + 999'999;
  EXPECT_EQ(DayName(t), "2026-12-24");
  EXPECT_EQ(GrabName(t), "20261224T1307Z.png");
  EXPECT_EQ(UtcDayStart(t), kChristmasEve);
  // One microsecond before midnight still belongs to the previous day.
  EXPECT_EQ(DayName(kChristmasEve - 1), "2026-12-23");
  EXPECT_EQ(DayLogPath("/srv/q", t), "/srv/q/2026-12-24/2026-12-24.log");
  // The root's trailing slash must not be doubled in the path.
  EXPECT_EQ(DayPeaksPath("/srv/q/", t), "/srv/q/2026-12-24/2026-12-24.csv");
  EXPECT_EQ(DayPicturePath("out", t), "out/2026-12-24/2026-12-24.png");
  // A part number goes before the extension; without one, no suffix appears.
  EXPECT_EQ(DayLogPath("out", t, 3), "out/2026-12-24/2026-12-24-3.log");
  EXPECT_EQ(DayPicturePath("out", t, 2), "out/2026-12-24/2026-12-24-2.png");
  EXPECT_EQ(GrabPath("out", t), "out/2026-12-24/20261224T1307Z.png");
  EXPECT_EQ(RootPath("out", kLatestPicture), "out/latest.png");
}

TEST(OutputLayout, GrabsFallOnTheClocksMarks) {
  struct Case {
    const char* name;
    Micros at;  // [s after midnight]
    int minutes;
    Micros next;  // [s after midnight]
  };
  // The expected mark is strictly later than the given time: with 10 minutes, 1199 s gives 1200 s,
  // but 600 s gives 1200 s too.
  const Case cases[] = {
      {"just after midnight", 1, 10, 600},
      {"on a mark: the next one", 600, 10, 1200},
      {"a second before a mark", 1199, 10, 1200},
      {"hourly", 3601, 60, 7200},
      {"last of the day rolls over", 86'399, 10, 86'400},
      {"every minute", 59, 1, 60},
      {"once a day", 5, 1440, 86'400},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(NextGrabTime(kChristmasEve + c.at * kSecond, c.minutes),
              kChristmasEve + c.next * kSecond)
        << c.name;
  }
}

}  // namespace
}  // namespace station
