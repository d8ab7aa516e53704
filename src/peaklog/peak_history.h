#pragma once
// The peaks of the last hour, newest last: what the strip chart shows.

#include <deque>

#include "peak_row.h"

namespace peaklog {

inline constexpr platform::Micros kHistorySpan = 3600 * platform::kMicrosPerSecond;

class PeakHistory {
 public:
  explicit PeakHistory(platform::Micros span = kHistorySpan) : span_(span) {}

  // Adds the newest row and drops every row more than the span before it, or after it (the
  // calendar was set back).
  void Add(const PeakRow& row);
  const std::deque<PeakRow>& Rows() const { return rows_; }
  platform::Micros Span() const { return span_; }

 private:
  platform::Micros span_;  // [µs]
  std::deque<PeakRow> rows_;
};

}  // namespace peaklog
