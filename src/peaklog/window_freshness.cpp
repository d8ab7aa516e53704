#include "window_freshness.h"

#include <algorithm>
#include <cmath>

#include "filter_delay.h"
#include "peak_row.h"

namespace peaklog {
namespace {
constexpr int kWindow = 256;  // [samples]
}

std::uint64_t FreshSamplesNeeded(double SampleRate) {
  const double span = board::FilterSpan(ScanWidthCodeOf(SampleRate)) * SampleRate;
  return kWindow + static_cast<std::uint64_t>(std::ceil(span));
}

std::optional<int> SamplesAfterSilence(std::span<const std::int32_t, 256> I,
                                       std::span<const std::int32_t, 256> Q, unsigned oldest) {
  std::optional<int> after;
  int run = 0;
  for (int k = 0; k < kWindow; ++k) {
    const unsigned n = (oldest + static_cast<unsigned>(k)) % kWindow;
    run = I[n] == 0 && Q[n] == 0 ? run + 1 : 0;
    if (run >= kSilentRun) after = kWindow - 1 - k;
  }
  return after;
}

bool WindowFreshness::Tick(const TickSamples& t) {
  if (!from_) from_ = t.Stored;
  if (last_) {
    const bool retuned = t.CentreFreq != last_->CentreFreq || t.SampleRate != last_->SampleRate ||
                         t.InputGain != last_->InputGain;
    // The change came at some moment since the last tick: only what comes after this tick
    // is surely the new tuning's.
    if (retuned) from_ = t.Stored;
    const double expected = t.SampleRate * tickSeconds_;
    const bool stalled =
        t.Stored < last_->Stored || static_cast<double>(t.Stored - last_->Stored) < 0.5 * expected;
    if (stalled) from_ = t.Stored;
  }
  if (!t.Streaming) from_ = t.Stored;
  // The samples before the silence ended are no measurement (at start-up, the rings' zeros
  // are such a run, and the count from 0 already says as much).
  if (t.AfterSilence) {
    const std::uint64_t after = static_cast<std::uint64_t>(*t.AfterSilence);
    if (t.Stored >= after) from_ = std::max(*from_, t.Stored - after);
  }
  last_ = t;
  return t.Stored >= *from_ && t.Stored - *from_ >= FreshSamplesNeeded(t.SampleRate);
}

}  // namespace peaklog
