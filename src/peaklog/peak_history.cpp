/*
 * Keeps rows in rising time order, trimming both ends around each new one.
 */
#include "peak_history.h"

namespace peaklog {

void PeakHistory::Add(const PeakRow& row) {
  while (!rows_.empty() && rows_.back().Utc > row.Utc) rows_.pop_back();
  rows_.push_back(row);
  while (rows_.front().Utc < row.Utc - span_) rows_.pop_front();
}

}  // namespace peaklog
