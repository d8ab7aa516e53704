/*
 * Checks that a history keeps the rows within a fixed span of the newest one, comparing the Utc
 * values left after each Add.
 */
#include "peak_history.h"

#include <gtest/gtest.h>

#include <vector>

namespace peaklog {
namespace {

std::vector<platform::Micros> Times(const PeakHistory& h) {
  std::vector<platform::Micros> t;
  for (const PeakRow& r : h.Rows()) t.push_back(r.Utc);
  return t;
}

PeakRow At(platform::Micros utc) {
  PeakRow r;
  r.Utc = utc;
  return r;
}

TEST(PeakHistory, KeepsTheLastSpanOfRows) {
  PeakHistory h(10);
  for (platform::Micros t : {100, 104, 108, 110}) h.Add(At(t));
  EXPECT_EQ(Times(h), (std::vector<platform::Micros>{100, 104, 108, 110})) << "100 is 10 before";
  // 111 - 10 = 101, so 100 drops out and 104 stays.
  h.Add(At(111));
  EXPECT_EQ(Times(h), (std::vector<platform::Micros>{104, 108, 110, 111}));
  h.Add(At(200));
  EXPECT_EQ(Times(h), (std::vector<platform::Micros>{200}));
}

// Adding 105 after 108 removes 108, so the times stay in ascending order.
TEST(PeakHistory, ACalendarSetBackDropsTheRowsAfterIt) {
  PeakHistory h(10);
  for (platform::Micros t : {100, 104, 108}) h.Add(At(t));
  h.Add(At(105));
  EXPECT_EQ(Times(h), (std::vector<platform::Micros>{100, 104, 105}));
  EXPECT_EQ(PeakHistory().Span(), 3600 * platform::kMicrosPerSecond);
}

}  // namespace
}  // namespace peaklog
