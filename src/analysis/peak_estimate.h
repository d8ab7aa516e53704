#pragma once
// The peak of a tick's spectrum measured finer than a bin.
//
// Two fits share one result. The windowed fit works on the 256 log-power bins of the
// Hann-windowed spectrum alone: its frequency interpolated between the bins, its level at that
// frequency. The exact fit works on the tick's 256 complex samples themselves: the frequency
// that maximises their transform without a window, which reaches the Cramér–Rao bound for a
// tone in white noise and sits on the window-centre frequency of a carrier that moves; it is
// started from the windowed fit and gives way to it when another carrier is near enough to
// leak into the unwindowed transform. Both are pure functions, so any front end (the window,
// the station, a recording) measures the same peak from the same tick.

#include <cmath>
#include <complex>
#include <limits>
#include <span>

#include "display_index.h"
#include "fft.h"
#include "peak.h"
#include "spectrum.h"

namespace analysis {

struct PeakEstimate {
  int PeakIndex = 0;        // display index of the bin the peak was fitted at
  double Offset = 0.0;      // [bin] the peak's distance from PeakIndex
  double PeakFreq = 0.0;    // [Hz]
  double PeakLevel = 0.0;   // [dB] the tone's level, as it shows on a bin of the spectrum
  double NoiseLevel = 0.0;  // [dB] median level of the displayed bins clear of the tone
  double Snr = 0.0;         // [dB] PeakLevel - NoiseLevel
  bool Exact = false;       // the unwindowed fit measured it (else the windowed fit)
  bool Tracked = false;     // found near the carrier already followed (else acquired)
  // The fit can be trusted as a measurement of a carrier: false while a followed carrier has
  // faded into the noise or a weak one is not yet confirmed (such rows are no measurements).
  bool Measured = true;
};

// The tick's block before the window: the samples as Spectrum::LoadBlock scaled them, oldest
// first.
struct SampleBlock {
  const TBinArray& Re;
  const TBinArray& Im;
};

// A tick's spectrum as the fits read it: the log power [B] of each FFT bin (LogPower of its
// power). The live tick has it for every bin already; a render has only the power, and the fits
// read the level of a few dozen bins at most, so it is taken from the power where it is read.
// Either way every level is the same number, so every fit gives the same answer from either.
class BinLevels {
 public:
  // The levels given whole, as Spectrum::BlockIm holds them.
  BinLevels(std::span<const double, kBins> logPower) : log_(logPower.data()) {}  // NOLINT
  BinLevels(const TBinArray& logPower) : log_(logPower.data()) {}                 // NOLINT
  // The levels taken from the power P[k] (Spectrum::BlockRe), bin by bin.
  static BinLevels OfPower(std::span<const double, kBins> power) { return BinLevels(power.data()); }

  // The log power of FFT bin k [B].
  double operator[](int k) const { return log_ ? log_[k] : LogPower(power_[k]); }
  // The power of bin k when the levels come from it; none otherwise.
  const double* Power() const { return power_; }

  // A number that orders the bins as their levels do (a higher level: a higher number; one
  // level: numbers equal or in the right order), found without the log: the power where the
  // levels come from it. `finiteOnly`: a level that is not finite counts as the floor.
  double SortValue(int k, bool finiteOnly) const {
    if (power_) {
      const double p = power_[k];
      // The floor (and NaN, which has no log either) below every power.
      return p > 0.0 && (!finiteOnly || p < kInfinity) ? p : 0.0;
    }
    const double v = log_[k];
    return finiteOnly && !std::isfinite(v) ? kFloorLevel : v;
  }
  // The level of a bin with sort value `v` [B].
  double LevelOfSortValue(double v) const { return power_ ? LogPower(v) : v; }

 private:
  explicit BinLevels(const double* power) : power_(power) {}
  static constexpr double kInfinity = std::numeric_limits<double>::infinity();
  static constexpr double kLogPowerOffset = 4.0;  // LogPower(P) = log10(P) - 4

  const double* log_ = nullptr;
  const double* power_ = nullptr;
};

// Half-width of the Hann window's main lobe [bin].
inline constexpr int kPeakLobeHalfWidth = 2;
// Bins this close to the peak bin hold the tone's main lobe and first sidelobes, for a tone up
// to half a bin off the bin: never part of the noise floor.
inline constexpr int kNoiseExclusion = 3;

// The windowed fit of the strongest displayed bin of a spectrum's levels (the log power L[k]
// [B] of Spectrum::BlockIm after ComputeSpectrum, or the power it is LogPower of), read at the
// tuning the spectrum was taken with.
// Bins at the floor value count as no power. A spectrum without any power gives the readout's
// answer: display index 0, level and noise at the floor level, SNR 0.
PeakEstimate EstimatePeak(const BinLevels& levels, double CentreFreq, double SampleRate);

// The same at display index `peakIndex` (0..204) instead of the strongest bin.
PeakEstimate EstimatePeakAt(const BinLevels& levels, int peakIndex, double CentreFreq,
                            double SampleRate);

// The exact fit at display index `peakIndex`, started from the windowed fit there; the
// windowed fit's answer when the transform has no maximum near it or another carrier is too
// close.
PeakEstimate MeasurePeakAt(const BinLevels& levels, const SampleBlock& block, int peakIndex,
                           double CentreFreq, double SampleRate);

// The exact fit started at `startFreq` [Hz] (a carrier measured before), with the level and
// floor of the windowed fit at the bin nearest to it.
PeakEstimate MeasurePeakFrom(const BinLevels& levels, const SampleBlock& block,
                             double startFreq, double CentreFreq, double SampleRate);

// The exact fit at the strongest displayed bin.
PeakEstimate MeasurePeak(const BinLevels& levels, const SampleBlock& block, double CentreFreq,
                         double SampleRate);

// The strongest of display indices first..last, as PeakSearch finds it stepping through them
// in order (the lowest index among equal levels, never a bin at the floor).
PeakSearch StrongestDisplayed(const BinLevels& levels, int first = 0,
                              int last = kDisplayBins - 1);

// The level of a tone [dB] relative to the level it shows when it sits on a bin, for a tone
// `offset` bins from the bin centre (|offset| <= 1): 0 on the bin, -1.42 dB half-way.
double HannScalloping(double offset);

namespace detail {

// The unwindowed transform's sums about the block's middle sample, a = Σ x e^{-iωm} and
// d1 = Σ m x e^{-iωm}, as the exact fit makes them.
struct UnwindowedSums {
  std::complex<double> a, d1;
};
// The builds of the pass that makes them; every one gives the same sums to the bit.
enum class SumsBuild { Widest, Avx512, Avx2, Baseline };
// The sums at each frequency of `f` [bin from the centre frequency] into `out` (as long), made
// by `build` (Widest: the widest the machine runs). False, with nothing made, when the machine
// cannot run that build. Exposed so that tests can hold the builds to each other.
bool UnwindowedSumsAt(const SampleBlock& block, std::span<const double> f,
                      std::span<UnwindowedSums> out, SumsBuild build = SumsBuild::Widest);

}  // namespace detail

}  // namespace analysis
