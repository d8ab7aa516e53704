#include "window_time.h"

#include <cmath>

#include "window_freshness.h"

namespace peaklog {

WindowTime::WindowTime(platform::Micros (*centreDelay)(double)) : centreDelay_(centreDelay) {}

double WindowTime::LaterThan(const Seen& a, const Seen& b) const {
  // Differences only: whole µs and whole samples, so that the same ticks give the same time
  // wherever their counts and clocks started (the periods of the scan widths are whole µs).
  const auto samples = static_cast<double>(static_cast<std::int64_t>(a.stored - b.stored));
  return static_cast<double>(a.at - b.at) - samples * period_;
}

platform::Micros WindowTime::Tick(platform::Micros at, platform::Micros utc, std::uint64_t stored,
                                  double SampleRate) {
  // Another rate puts the counts on another grid; a count that went back is another stream.
  if (SampleRate != rate_ || (!seen_.empty() && stored < seen_.back().stored)) {
    seen_.clear();
    rate_ = SampleRate;
    period_ = SampleRate > 0.0 ? platform::kMicrosPerSecond / SampleRate : 0.0;
  }
  const Seen now{at, stored};
  // Ticks that brought none of the samples a window needs now.
  const std::uint64_t span = FreshSamplesNeeded(SampleRate);
  while (!seen_.empty() && stored - seen_.front().stored >= span) seen_.pop_front();
  while (!seen_.empty() && LaterThan(seen_.back(), now) >= 0.0) seen_.pop_back();
  // A tick with the count of the one before came later for it (a stalled stream adds none).
  if (seen_.empty() || seen_.back().stored != stored) seen_.push_back(now);
  const double late = LaterThan(now, seen_.front());
  return utc - static_cast<platform::Micros>(std::llround(late)) - centreDelay_(SampleRate);
}

}  // namespace peaklog
