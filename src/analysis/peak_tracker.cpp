#include "peak_tracker.h"

#include <algorithm>
#include <cmath>

#include "display_index.h"
#include "peak.h"

namespace analysis {

PeakEstimate PeakTracker::Measure(const BinLevels& levels, const SampleBlock& block,
                                  double CentreFreq, double SampleRate) {
  const PeakSearch strongest = StrongestDisplayed(levels);
  int index = strongest.PeakIndex;
  bool tracked = false;
  // The followed carrier's place on the display; one off the display is searched for anew.
  const double at = carrier_ && SampleRate > 0.0
                        ? kCentreIndex + (*carrier_ - CentreFreq) * kBins / SampleRate
                        : -1.0;
  if (carrier_ && carrierRate_ == SampleRate && at >= 0.0 && at <= kDisplayBins - 1) {
    const int nearest = static_cast<int>(std::lround(at));
    const PeakSearch near =
        StrongestDisplayed(levels, nearest - kTrackReach, nearest + kTrackReach);
    const double binHz = SampleRate / kBins;
    const double rivalFreq = DisplayFrequency(strongest.PeakIndex, CentreFreq, SampleRate);
    if (near.PeakLevel > kFloorLevel && strongest.PeakLevel > near.PeakLevel + kReacquireRise) {
      const bool same = rival_ && std::abs(*rival_ - rivalFreq) <= kTrackReach * binHz;
      rivalTicks_ = same ? rivalTicks_ + 1 : 1;
      rival_ = rivalFreq;
    } else {
      rival_.reset();
      rivalTicks_ = 0;
    }
    // Half a window: a moved carrier has by then more than half its samples at the new place.
    const int patience =
        std::max(1, static_cast<int>(std::ceil(0.5 * kBins / SampleRate / tickSeconds_)));
    if (near.PeakLevel > kFloorLevel && rivalTicks_ < patience) {
      index = near.PeakIndex;
      tracked = true;
    }
  }
  if (!tracked) {
    rival_.reset();
    rivalTicks_ = 0;
  }
  PeakEstimate e = tracked ? MeasurePeakFrom(levels, block, *carrier_, CentreFreq, SampleRate)
                           : MeasurePeakAt(levels, block, index, CentreFreq, SampleRate);
  e.Tracked = tracked;
  if (e.PeakLevel > kFloorLevel * 10.0) {
    carrier_ = e.PeakFreq;
    carrierRate_ = SampleRate;
  } else {
    carrier_.reset();
  }
  return e;
}

}  // namespace analysis
