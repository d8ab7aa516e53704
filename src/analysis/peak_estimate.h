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

#include <span>

#include "fft.h"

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

// Half-width of the Hann window's main lobe [bin].
inline constexpr int kPeakLobeHalfWidth = 2;
// Bins this close to the peak bin hold the tone's main lobe and first sidelobes, for a tone up
// to half a bin off the bin: never part of the noise floor.
inline constexpr int kNoiseExclusion = 3;

// The windowed fit of the strongest displayed bin of a spectrum's log power L[k] [B]
// (Spectrum::BlockIm after ComputeSpectrum), read at the tuning the spectrum was taken with.
// Bins at the floor value count as no power. A spectrum without any power gives the readout's
// answer: display index 0, level and noise at the floor level, SNR 0.
PeakEstimate EstimatePeak(std::span<const double, kBins> logPower, double CentreFreq,
                          double SampleRate);

// The same at display index `peakIndex` (0..204) instead of the strongest bin.
PeakEstimate EstimatePeakAt(std::span<const double, kBins> logPower, int peakIndex,
                            double CentreFreq, double SampleRate);

// The exact fit at display index `peakIndex`, started from the windowed fit there; the
// windowed fit's answer when the transform has no maximum near it or another carrier is too
// close.
PeakEstimate MeasurePeakAt(std::span<const double, kBins> logPower, const SampleBlock& block,
                           int peakIndex, double CentreFreq, double SampleRate);

// The exact fit started at `startFreq` [Hz] (a carrier measured before), with the level and
// floor of the windowed fit at the bin nearest to it.
PeakEstimate MeasurePeakFrom(std::span<const double, kBins> logPower, const SampleBlock& block,
                             double startFreq, double CentreFreq, double SampleRate);

// The exact fit at the strongest displayed bin.
PeakEstimate MeasurePeak(std::span<const double, kBins> logPower, const SampleBlock& block,
                         double CentreFreq, double SampleRate);

// The level of a tone [dB] relative to the level it shows when it sits on a bin, for a tone
// `offset` bins from the bin centre (|offset| <= 1): 0 on the bin, -1.42 dB half-way.
double HannScalloping(double offset);

}  // namespace analysis
