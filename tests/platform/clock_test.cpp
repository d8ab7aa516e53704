#include <gtest/gtest.h>

#include "clock.h"
#include "tick_clock.h"

namespace platform {
namespace {

TEST(TickClock, CountsPitTicksSinceMidnight) {
  struct Case {
    Micros timeOfDay;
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
  for (const auto& c : cases) EXPECT_EQ(TicksAt(c.timeOfDay), c.ticks) << c.timeOfDay;
}

TEST(TickClock, UsesLow16BitsAndFindsTheNextBoundary) {
  VirtualClock clock(1000, 3600 * kMicrosPerSecond);
  TickClock ticks(clock);
  EXPECT_EQ(ticks.Ticks(), 65'543 & 0xFFFF);
  const Micros boundary = ticks.NextTickBoundary();
  ASSERT_GT(boundary, clock.Now());
  clock.SleepUntil(boundary - 1);
  EXPECT_EQ(ticks.Ticks(), 65'543 & 0xFFFF);
  clock.SleepUntil(boundary);
  EXPECT_EQ(ticks.Ticks(), 65'544 & 0xFFFF);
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
