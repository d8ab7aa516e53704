#include <gtest/gtest.h>

#include "clock.h"
#include "tick_clock.h"

namespace platform {
namespace {

TEST(TickClock, CountsPitTicksFromTheClocksOrigin) {
  struct Case {
    Micros time;
    std::int64_t ticks;
  };
  // ticks = floor(t[s] * 1193182 / 65536)
  const Case cases[] = {
      {0, 0},
      {54'925, 0},      // just before the first tick (54925.4 µs)
      {54'926, 1},
      {kMicrosPerSecond, 18},
      {3600 * kMicrosPerSecond, 65'543},
      {kMicrosPerDay - 1, 1'573'042},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(TicksAt(c.time), c.ticks) << c.time;
    EXPECT_LE(TickBoundary(c.ticks), c.time) << c.time;
    EXPECT_GT(TickBoundary(c.ticks + 1), c.time) << c.time;
  }
  // A steady clock that has run for a year: no product may overflow.
  const Micros year = 365 * kMicrosPerDay;
  const std::int64_t yearTicks = TicksAt(year);
  EXPECT_EQ(yearTicks, 574'160'576);  // floor(365 * 86400 * 1193182 / 65536)
  EXPECT_LE(TickBoundary(yearTicks), year);
  EXPECT_GT(TickBoundary(yearTicks + 1), year);
  EXPECT_EQ(TicksAt(TickBoundary(yearTicks + 1)), yearTicks + 1);
}

TEST(TickClock, UsesLow16BitsAndFindsTheNextBoundary) {
  VirtualClock clock(3600 * kMicrosPerSecond + 1000);
  TickClock ticks(clock);
  EXPECT_EQ(ticks.Ticks(), 65'543 & 0xFFFF);
  const Micros boundary = ticks.NextTickBoundary();
  ASSERT_GT(boundary, clock.Now());
  clock.SleepUntil(boundary - 1);
  EXPECT_EQ(ticks.Ticks(), 65'543 & 0xFFFF);
  clock.SleepUntil(boundary);
  EXPECT_EQ(ticks.Ticks(), 65'544 & 0xFFFF);
}

// A wait of n ticks ends at the n-th tick boundary of the steady clock, whatever the local
// time of day does meanwhile; the time of day itself still shows the wall clock.
TEST(TickClock, WaitsDoNotFollowTheTimeOfDay) {
  const Micros tick = TickBoundary(1);  // about 54925 µs
  struct Case {
    const char* name;
    Micros timeOfDay;  // [µs] when the wait starts
    Micros step;       // [µs] the wall clock's step just after the wait began
  };
  const Case cases[] = {
      {"across local midnight", kMicrosPerDay - 30'000, 0},
      {"wall clock steps 0.2 s forward", 12 * 3600 * kMicrosPerSecond, 200'000},
      {"daylight saving ends: an hour back", 3 * 3600 * kMicrosPerSecond, -3600 * kMicrosPerSecond},
      {"daylight saving begins: an hour on", 2 * 3600 * kMicrosPerSecond, 3600 * kMicrosPerSecond},
  };
  for (const Case& c : cases) {
    VirtualClock clock(5'000'000, c.timeOfDay);
    TickClock ticks(clock);
    const auto deadline = static_cast<std::uint16_t>(ticks.Ticks() + 2);
    const Micros start = clock.Now();
    clock.SetTimeOfDay(clock.TimeOfDay() + c.step);
    int boundaries = 0;
    while (static_cast<std::int16_t>(static_cast<std::uint16_t>(ticks.Ticks() - deadline)) < 0 &&
           boundaries < 1000) {
      clock.SleepUntil(ticks.NextTickBoundary());
      ++boundaries;
    }
    EXPECT_EQ(boundaries, 2) << c.name;
    EXPECT_GT(clock.Now() - start, tick) << c.name;
    EXPECT_LE(clock.Now() - start, 2 * tick) << c.name;
  }
}

TEST(VirtualClock, MovesOnlyForwardAndWrapsTheDay) {
  VirtualClock clock(0, kMicrosPerDay - 10);
  clock.SleepUntil(-5);
  EXPECT_EQ(clock.Now(), 0);
  clock.Advance(15);
  EXPECT_EQ(clock.Now(), 15);
  EXPECT_EQ(clock.TimeOfDay(), 5);
}

TEST(VirtualClock, CalendarTimeMovesWithItAndCanBeSet) {
  VirtualClock clock(500);
  EXPECT_EQ(clock.Utc(), VirtualClock::kVirtualUtcStart);
  clock.Advance(1'250'000);
  EXPECT_EQ(clock.Utc(), VirtualClock::kVirtualUtcStart + 1'250'000);
  clock.SetUtc(42);
  EXPECT_EQ(clock.Now(), 1'250'500) << "setting the calendar does not move the clock";
  clock.Advance(8);
  EXPECT_EQ(clock.Utc(), 50);
}

}  // namespace
}  // namespace platform

namespace platform {
namespace {

TEST(TickDeadline, PassesAtItsCountAcrossTheWrap) {
  struct Case {
    std::uint16_t now, ticks, at;
  };
  for (const Case c : {Case{100, 5, 105}, Case{0xFFFE, 5, 3}, Case{0xFFFF, 1, 0}}) {
    TickDeadline d;
    d.Set(c.now, c.ticks);
    EXPECT_FALSE(d.Passed(static_cast<std::uint16_t>(c.at - 1))) << c.now << "+" << c.ticks;
    EXPECT_TRUE(d.Passed(c.at)) << c.now << "+" << c.ticks;
    EXPECT_TRUE(d.Passed(static_cast<std::uint16_t>(c.at + 100)));
    EXPECT_FALSE(d.Passed(c.now)) << "not passed when set";
  }
}

}  // namespace
}  // namespace platform
