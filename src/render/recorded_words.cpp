/*
 * Works out which tuning holds at a sample and how many words had arrived by each analysis tick.
 * Recorded ticks are handed out as they stand; without them, ticks are made at a fixed period by
 * counting samples through the tunings. The timeline is held by reference, so it must outlive the
 * schedule, and its tunings must be in ascending sample order.
 */
#include "recorded_words.h"

#include <algorithm>

namespace cli {
namespace {
constexpr platform::Micros kMicrosPerBaseSample = 10'000;  // [µs] one sample at 100 per second
}

const dsplink::LogTuning& Timeline::TuningAt(std::uint64_t sample) const {
  // The last tuning that starts at or before the sample.
  auto it = std::upper_bound(Tunings.begin(), Tunings.end(), sample,
                             [](std::uint64_t s, const dsplink::SidecarTuning& t) { return s < t.Sample; });
  // With tunings from samples 0 and 500, sample 499 gets the first and 500 the second.
  return it == Tunings.begin() ? Tunings.front().Tuning : std::prev(it)->Tuning;
}

double SampleRateOf(int scanWidthCode) {
  return 100.0 / static_cast<double>(1 << scanWidthCode);
}

TickSchedule::TickSchedule(const Timeline& timeline) : timeline_(timeline) {}

std::uint64_t TickSchedule::SamplesBy(platform::Micros t) const {
  // Each tuning's samples come 10 ms × 2^code apart; all times are whole microseconds.
  platform::Micros segmentStart = 0;
  const auto& tunings = timeline_.Tunings;
  for (std::size_t j = 0; j < tunings.size(); ++j) {
    const platform::Micros period = kMicrosPerBaseSample << tunings[j].Tuning.ScanWidthCode;
    if (j + 1 < tunings.size()) {
      const auto count = tunings[j + 1].Sample - tunings[j].Sample;
      const platform::Micros end = segmentStart + static_cast<platform::Micros>(count) * period;
      if (t < end) return tunings[j].Sample + static_cast<std::uint64_t>((t - segmentStart) / period);
      segmentStart = end;
    } else {
      return tunings[j].Sample + static_cast<std::uint64_t>((t - segmentStart) / period);
    }
  }
  return 0;
}

std::optional<dsplink::SidecarTick> TickSchedule::Next() {
  if (!timeline_.Ticks.empty()) {
    if (next_ >= timeline_.Ticks.size()) return std::nullopt;
    return timeline_.Ticks[next_++];
  }
  const platform::Micros t = static_cast<platform::Micros>(++next_) * kTickPeriod;
  // At code 0 the first tick, at 1,250,000 µs, has 125 samples, so 250 words; at code 1 it has
  // 62.5, rounded down to 62, so 124. A leading Q adds one.
  const std::uint64_t words = 2 * SamplesBy(t) + (timeline_.FirstWordIsQ ? 1 : 0);
  return dsplink::SidecarTick{words, t, timeline_.StartUtc + t};
}

}  // namespace cli
