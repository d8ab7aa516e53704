#pragma once
// Follows one carrier from tick to tick. A weak carrier's bin is often not the strongest of
// the spectrum (at 10 dB in the bin, one tick in six has a noise bin above it somewhere);
// once the carrier is measured, the next tick looks for it near where it was, and goes back
// to the whole display only when something there stays clearly above what it finds.
//
// Successive windows share most of their samples at the narrow scan widths (94 % at 10 Hz),
// so a stretch of noise stands in the same place for many ticks; every time the tracker waits
// for is therefore counted in fresh samples (windows' worth), not in ticks. A tick whose fit
// cannot be trusted (the carrier has faded into the noise, or a weak new one is not yet
// confirmed) gives a peak that is no measurement (PeakEstimate::Measured false).
//
// While nothing holds, a carrier that comes back after a fade or jumps elsewhere is looked for
// in the newest samples alone (CarrierSearch): it fills them first, and shows there long
// before the whole window's spectrum has it.

#include <array>
#include <optional>
#include <span>
#include <deque>
#include <vector>

#include "carrier_search.h"
#include "display_index.h"
#include "peak_estimate.h"

namespace analysis {

// How far from the followed carrier a stronger displayed bin still counts as the same
// carrier [bin].
inline constexpr int kTrackReach = 2;
// By how much [B] the strongest displayed bin must stand above the followed carrier's, at the
// same place for a whole window of fresh samples, to be taken instead while the followed one
// still holds: a new, stronger carrier.
inline constexpr double kReacquireRise = 0.3;
// [windows of fresh samples] How far back a followed carrier's rows are fitted to see how its
// frequency bends: a row is moved to its window's centre once the carrier has been followed
// for this long after its first window.
inline constexpr double kBendWindows = 4.0;
// Where a tick brings half a window (the wide scan widths), the fit reaches back over this many
// rows instead, which keeps its scatter down: there a swing bends slowly in windows.
inline constexpr int kBendFewestRows = 24;
// How many of the newest samples of one tick's block are looked for in the next.
inline constexpr int kShiftChecked = 16;

class PeakTracker {
 public:
  // tickSeconds: the time between two measurements [s].
  explicit PeakTracker(double tickSeconds = 1.25) : tickSeconds_(tickSeconds) {}

  // The tick's peak: the exact fit near the followed carrier while it holds, else at the
  // strongest displayed bin; that peak is followed from then on.
  PeakEstimate Measure(const BinLevels& levels, const SampleBlock& block, double CentreFreq,
                       double SampleRate);
  // Nothing is followed any more: the next tick searches the whole display.
  void Forget() { *this = PeakTracker(tickSeconds_); }
  std::optional<double> Carrier() const { return carrier_; }  // [Hz]

 private:
  // A trusted carrier's fit that landed farther than it can move in a tick: true once it has
  // landed at the same new place for as long as a candidate must stand (the carrier stepped).
  bool Moved(const PeakEstimate& e, double binHz, double share);
  // Moves a followed carrier's row `e` from its window's best frequency to the frequency at
  // the window's centre, by the bend its last rows show; `followed`: the row is one more of
  // them (else they start anew).
  void Unbend(PeakEstimate& e, const SampleBlock& block, bool followed, double SampleRate);
  // A carrier just taken: its row moved by its block's bend, and its block kept so that the
  // next tick sees how far the ring moved.
  void StartRows(PeakEstimate& e, const SampleBlock& block, double SampleRate);
  // Moves a row by the bend its own block shows, where that stands clearly above its scatter
  // (a row the fit of past rows cannot correct yet): true when it did. `chirp`: about how fast
  // the carrier chirps [bin a window], where the last rows tell.
  bool TakeBlockBend(PeakEstimate& e, const SampleBlock& block, double SampleRate,
                     std::optional<double> chirp);
  // The followed carrier, found again this tick at `level` [dB over the floor]: followed on,
  // else held where it was.
  void Follow(const PeakEstimate& e, double level, bool consistent, double share);

  double tickSeconds_;             // [s]
  std::optional<double> carrier_;  // [Hz] where the followed carrier was last found
  double carrierRate_ = 0.0;       // [Hz] the sample rate it was measured at
  bool confirmed_ = false;         // it has shown clearly above the noise since it was found
  double level_ = 0.0;             // [dB over the floor] its level of late
  double drift_ = 0.0;             // [Hz] how far it moved in a tick of late
  std::optional<double> anchor_;   // [Hz] where it has been over the last window
  std::optional<double> home_;     // [Hz] where the last carrier to hold for long was lately
  double homeAge_ = 0.0;           // [s] since it last held there
  double heldFor_ = 0.0;           // [sample] fresh samples the followed carrier held since taken
  std::optional<double> movedTo_;  // [Hz] where its fit landed too far from it
  double movedAge_ = 0.0;          // [windows] fresh samples it has landed there
  int movedLooks_ = 0;             // ticks it has
  std::deque<double> history_;     // [Hz] its last rows as measured, oldest first
  std::deque<double> times_;       // [sample] where their windows lay in the stream
  std::optional<double> bentAt_;   // [sample] where its rows last showed clearly that it bends
 public:
  // At most this many of the rows are fitted, evenly spread.
  static constexpr int kBendRows = 32;
  // The weights that give, from the rows at x (their places, scaled to -1 .. 1), the derivatives
  // at the newest of the gate's cubic (first, second) and of the fit (first, second, fourth).
  struct FitWeights {
    int rows = 0;
    std::array<double, kBendRows> x{}, gateFirst{}, gateSecond{}, first{}, second{}, fourth{};
    bool valid = false;
    bool Make();
  };

 private:
  std::array<FitWeights, 4> weights_{};
  int nextWeights_ = 0;
  double noisePerTick_ = 0.0;      // [sample] the rows' spacing the next two are for
  double gateScatter_ = 0.0;       // [rows' scatters] of the bend its cubic shows on a steady tone
  // [bin a window · bin, over a row's variance in bin²] of the fit's chirp and bend
  double chirpBendCovariance_ = 0.0;
  double sampleTime_ = 0.0;        // [sample] where the last window lay
  // The last tick's newest samples, to see how far the ring moved.
  std::array<double, kShiftChecked> lastRe_{}, lastIm_{};
  bool lastBlock_ = false;
  // Each displayed bin's power averaged over the last fresh samples, and the ticks averaged.
  std::array<double, kDisplayBins> averaged_{};
  int averagedLooks_ = 0;
  double averagedAge_ = 0.0;       // [windows] fresh samples averaged
  std::optional<int> rival_;       // display index of a stronger bin beside a held carrier
  double rivalAge_ = 0.0;          // [windows] fresh samples it has stood there
  // A place the whole display's search found a carrier at, not yet clearly enough to take; and
  // the fresh samples [sample] since.
  std::optional<double> candidate_;  // [Hz]
  double candidateFresh_ = 0.0;
  double searchFresh_ = kBins;  // [sample] fresh samples since the last search
  // Searches the newest samples for a carrier while nothing holds.
  CarrierSearch search_;
  // [sample] How many of the window's newest samples the followed carrier was found in, while
  // fewer than the whole window: its level is read over those alone.
  double young_ = kBins;
  double youngAge_ = kBins;   // [sample] fresh samples since it was found so
  double youngPower_ = 0.0;   // the search's statistic it was found with
  double youngKeep_ = 0.0;    // the share of it it must keep until it fills the window
};

}  // namespace analysis
