#include "peak_tracker.h"

#include <algorithm>
#include <cmath>

#include "display_index.h"
#include "peak.h"

namespace analysis {
namespace {

constexpr double kDecibelsPerBel = 10.0;
// [dB over the floor] A followed carrier's fit is a measurement while it stands this far above
// the floor; below, a weak carrier has sunk into the noise for the tick (a 10 dB carrier shows
// about 11.6 dB and falls under 6 dB in about one tick of 200).
constexpr double kHoldSnr = 6.0;
// [dB] A carrier that was lost and is found again at its place is followed on once its fit
// stands this far above the floor (noise near a place rarely does).
constexpr double kConfirmSnr = 9.0;
// [dB] A strongest bin whose fit stands this far above the floor is a carrier at the first
// look: noise across the display reaches it in far under one tick of 10^6.
constexpr double kSureSnr = 15.0;
// The followed carrier's level [dB over the floor] averaged over a quarter window of fresh
// samples: it stays trusted while the average holds kHoldMean, and a carrier found again at
// its place is trusted once the average is back at kConfirmMean. A weak carrier dips for a
// tick and noise near its place rises for a tick; neither moves the average far, a fade does.
constexpr double kLevelWindows = 0.25;
constexpr double kHoldMean = 8.0;
constexpr double kConfirmMean = 9.0;
// Candidates elsewhere come from the displayed spectrum's log power averaged over half a
// window of fresh samples (and over three ticks at least, where a tick brings half a window):
// a weak carrier is taken there once the average stands kAcquireMean over the floor. Noise
// stands that high in one window now and then, in the average of several seldom.
constexpr double kAcquireWindows = 0.5;
constexpr double kAverageTicks = 3.0;
constexpr int kAcquireLooks = 2;
constexpr double kAcquireMean = 9.0;
// [bin] How far the fit of a trusted carrier may land from where it was: noise moves a weak
// carrier's fit by about 0.1 bin from tick to tick, and a carrier far less than half a bin.
constexpr double kMotionBins = 0.5;
// How much of each tick's step goes into the drift the next tick's place is predicted with.
constexpr double kDriftWeight = 0.5;

}  // namespace

PeakEstimate PeakTracker::Measure(std::span<const double, kBins> logPower, const SampleBlock& block,
                                  double CentreFreq, double SampleRate) {
  // The share of the window that is new since the last tick.
  const double share =
      SampleRate > 0.0 ? std::min(1.0, SampleRate * tickSeconds_ / kBins) : 1.0;
  PeakSearch strongest;
  for (int d = 0; d < kDisplayBins; ++d) strongest.Step(logPower[DisplayBin(d)], d);
  const double binHz = SampleRate / kBins;
  // The followed carrier's place on the display; one off the display is searched for anew.
  const double at = carrier_ && SampleRate > 0.0
                        ? kCentreIndex + (*carrier_ - CentreFreq) * kBins / SampleRate
                        : -1.0;
  const bool following =
      carrier_ && carrierRate_ == SampleRate && at >= 0.0 && at <= kDisplayBins - 1;
  if (!following) {
    carrier_.reset();
    confirmed_ = false;
    level_ = 0.0;
    drift_ = 0.0;
  }

  PeakEstimate held;
  bool holds = false;
  if (following) {
    // Where a trusted carrier should be by now, moving on as it moved over the last ticks.
    const double predicted = *carrier_ + (confirmed_ && level_ >= kSureSnr ? drift_ : 0.0);
    held = MeasurePeakFrom(logPower, block, predicted, CentreFreq, SampleRate);
    held.Tracked = true;
    // A trusted carrier lands near there; one that was lost may be found again anywhere within
    // the fit's reach.
    const bool consistent =
        held.Snr >= kHoldSnr &&
        (!confirmed_ || std::abs(held.PeakFreq - predicted) <= kMotionBins * binHz);
    const bool moved = !consistent && Moved(held, binHz, share);
    Follow(held, consistent || moved, share);
    holds = (consistent || moved) && confirmed_;
    held.Measured = holds;
    held.Tracked = !moved;
  }

  // A candidate elsewhere: the strongest bin of the spectrum averaged over the last fresh
  // samples, away from the followed carrier. Noise stands out in one window, rarely in the
  // average of several; a carrier stays.
  PeakEstimate found;
  bool fitted = false;
  auto fitAt = [&](int index) {
    found = MeasurePeakAt(logPower, block, index, CentreFreq, SampleRate);
    fitted = true;
  };
  if (!following) fitAt(strongest.PeakIndex);
  const double floor = following ? held.NoiseLevel : found.NoiseLevel;
  // Over half a window of fresh samples, and over three ticks at least where a tick brings
  // half a window.
  const double weight =
      averagedLooks_ == 0 ? 1.0 : std::min(1.0 / kAverageTicks, share / kAcquireWindows);
  // Display index d shows bin d + 154 up to the centre, d - 102 from there on.
  constexpr int kFirstBin = kBins - kCentreIndex;
  for (int d = 0; d < kCentreIndex; ++d)
    averaged_[d] += weight * (std::max(logPower[d + kFirstBin], kFloorLevel) - averaged_[d]);
  for (int d = kCentreIndex; d < kDisplayBins; ++d)
    averaged_[d] += weight * (std::max(logPower[d - kCentreIndex], kFloorLevel) - averaged_[d]);
  ++averagedLooks_;
  // The strongest averaged bin, the followed carrier's own left out.
  const int skipFrom = following ? static_cast<int>(std::ceil(at - kTrackReach)) : kDisplayBins;
  const int skipTo = following ? static_cast<int>(std::floor(at + kTrackReach)) : kDisplayBins;
  int best = -1;
  double bestValue = kFloorLevel - 1.0;
  for (int d = 0; d < kDisplayBins; ++d) {
    if (d == skipFrom) d = skipTo + 1;
    if (d >= kDisplayBins) break;
    if (averaged_[d] > bestValue) {
      bestValue = averaged_[d];
      best = d;
    }
  }
  const double bestLevel = best >= 0 ? kDecibelsPerBel * averaged_[best] - floor : -1e9;
  const bool away = !following || std::abs(strongest.PeakIndex - at) > kTrackReach;
  bool take = false;
  if (!holds && away && strongest.PeakLevel * kDecibelsPerBel - floor >= kSureSnr - 2.0) {
    if (!fitted || found.PeakIndex != strongest.PeakIndex) fitAt(strongest.PeakIndex);
    take = found.Snr >= kSureSnr;
  }
  // Against a followed carrier that still holds, the candidate must stand well above it.
  const double needed =
      std::max(kAcquireMean, following && confirmed_ ? level_ + kReacquireRise * kDecibelsPerBel : 0.0);
  if (!take && best >= 0 && averagedLooks_ >= kAcquireLooks && bestLevel >= needed) {
    if (!fitted || std::abs(found.PeakIndex - best) > 1) fitAt(best);
    take = found.Snr >= kConfirmSnr && std::abs(found.PeakIndex - best) <= kTrackReach;
  }
  if (!take) {
    if (following) return held;
    if (!fitted) fitAt(strongest.PeakIndex);
    found.Measured = false;
    return found;
  }
  carrier_ = found.PeakFreq;
  carrierRate_ = SampleRate;
  confirmed_ = true;
  level_ = found.Snr;
  drift_ = 0.0;
  found.Tracked = false;
  found.Measured = true;
  return found;
}

bool PeakTracker::Moved(const PeakEstimate& e, double binHz, double share) {
  if (!(e.Snr >= kConfirmSnr)) {
    movedTo_.reset();
    return false;
  }
  if (movedTo_ && std::abs(e.PeakFreq - *movedTo_) <= kMotionBins * binHz) {
    movedAge_ += share;
    ++movedLooks_;
  } else {
    movedAge_ = share;
    movedLooks_ = 1;
  }
  movedTo_ = e.PeakFreq;
  if (movedAge_ < kAcquireWindows || movedLooks_ < kAcquireLooks) return false;
  // Found there for long enough: the carrier has stepped, and is followed from there.
  carrier_ = e.PeakFreq;
  drift_ = 0.0;
  movedTo_.reset();
  return true;
}

void PeakTracker::Follow(const PeakEstimate& e, bool consistent, double share) {
  // The carrier's level over the last quarter window: a weak carrier dips for a tick, noise
  // near its place rises for a tick; neither moves the average far.
  const double weight = std::min(1.0, share / kLevelWindows);
  level_ += weight * (std::max(e.Snr, 0.0) - level_);
  if (level_ < kHoldMean) confirmed_ = false;
  if (!consistent) return;
  movedTo_.reset();
  if (confirmed_) drift_ += kDriftWeight * (e.PeakFreq - *carrier_ - drift_);
  if (confirmed_ || e.Snr >= kConfirmSnr) carrier_ = e.PeakFreq;
  if (level_ >= kConfirmMean) confirmed_ = true;
}

}  // namespace analysis
