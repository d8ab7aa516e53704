#pragma once
// Follows one carrier from tick to tick. A weak carrier's bin is often not the strongest of
// the spectrum (at 10 dB in the bin, one tick in six has a noise bin above it somewhere);
// once the carrier is measured, the next tick looks for it near where it was, and goes back
// to the whole display only when something there stands clearly above what it finds.

#include <optional>
#include <span>

#include "peak_estimate.h"

namespace analysis {

// How far from the followed carrier the next tick looks [bin]; a carrier moves far less than
// this in a tick at every scan width.
inline constexpr int kTrackReach = 2;
// By how much [B] the strongest displayed bin must stand above the carrier's, near the same
// place for half a window's ticks, to be taken instead: a new or moved carrier, or the
// followed one faded into the noise. A weak carrier sinks below a noise bin for a tick or two
// now and then; a moved one stays away.
inline constexpr double kReacquireRise = 0.3;

class PeakTracker {
 public:
  // tickSeconds: the time between two measurements [s].
  explicit PeakTracker(double tickSeconds = 1.25) : tickSeconds_(tickSeconds) {}

  // The tick's peak: the exact fit near the followed carrier while it holds, else at the
  // strongest displayed bin; that peak is followed from then on.
  PeakEstimate Measure(const BinLevels& levels, const SampleBlock& block, double CentreFreq,
                       double SampleRate);
  // Nothing is followed any more: the next tick searches the whole display.
  void Forget() {
    carrier_.reset();
    rival_.reset();
    rivalTicks_ = 0;
  }
  std::optional<double> Carrier() const { return carrier_; }  // [Hz]

 private:
  std::optional<double> carrier_;  // [Hz]
  double carrierRate_ = 0.0;       // [Hz] the sample rate it was measured at
  double tickSeconds_;             // [s]
  std::optional<double> rival_;    // [Hz] where the strongest bin stood above the carrier
  int rivalTicks_ = 0;             // ticks in a row that it has
};

}  // namespace analysis
