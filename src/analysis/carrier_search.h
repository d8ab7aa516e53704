#pragma once
// Looks for a carrier that has come into the window only lately: after a fade or a jump, the
// newest samples hold it and the older ones do not, so the transform of the newest samples
// alone shows it well before the whole window's does (its power over M samples grows as M,
// the noise's as well, the ratio as M; over the whole window as M²/N). The statistic is the
// unwindowed transform's power over the newest M samples, divided by M times the samples' own
// noise power: for noise alone it is exponential with mean 1 at each frequency, so a threshold
// fixes how often noise reaches it for the number of places searched.

#include <array>

#include "display_index.h"
#include "fft.h"
#include "peak_estimate.h"

namespace analysis {

// Where a search found its strongest power.
struct SearchHit {
  int Length = 0;      // [sample] the newest samples summed
  double Bin = 0.0;    // [bin from the centre frequency]
  double Power = 0.0;  // the statistic there (noise alone: mean 1)
};

// The noise power of one sample [the block's units²] under a displayed floor `noiseLevel` [dB]
// (the median of the Hann-windowed bins, PeakEstimate::NoiseLevel).
double SampleNoise(double noiseLevel);

// The statistic over the newest `length` samples at `bin` [bin from the centre frequency].
double RecentPower(const SampleBlock& block, double bin, int length, double noise);

// The same in dB the way the exact fit reads a full window's level over the floor
// (PeakEstimate::Snr): over a full window equal to it.
double RecentLevel(const SampleBlock& block, double bin, int length, double noise);

// The newest samples' lengths the near search sums over.
inline constexpr std::array<int, 4> kNearLengths = {kBins / 4, kBins / 2, 3 * kBins / 4, kBins};

// The newest samples' lengths the whole display's search sums over.
inline constexpr std::array<int, 3> kFarLengths = {kBins / 2, 3 * kBins / 4, kBins};

// The near search's strongest statistic, and the strongest at each of kNearLengths.
struct NearHit : SearchHit {
  std::array<double, kNearLengths.size()> ByLength{};
  // The strongest at `length` (the longest of kNearLengths not above it).
  double At(int length) const;
};

class CarrierSearch {
 public:
  CarrierSearch();
  // The strongest statistic within a bin either side of `bin`, over the newest quarter, half,
  // three quarters and whole window.
  NearHit Near(const SampleBlock& block, double bin, double noise) const;
  // The strongest statistic over the whole display, over the newest half, three quarters and
  // whole window; on a finer grid only where the coarse one shows a place that could reach
  // `worth`.
  SearchHit Far(const SampleBlock& block, double noise, double worth = 0.0);

 private:
  static constexpr std::size_t kShifts = 3;  // a quarter, a half and three quarters of a bin
  FftTables tables_;
  TBinArray re_{}, im_{};
  // [quarter bin - 1][sample] The phasor that moves a transform by that shift.
  std::array<TBinArray, kShifts> shiftRe_{}, shiftIm_{};
};

}  // namespace analysis
