#pragma once
// The peak of a tick's spectrum measured finer than a bin: its frequency interpolated between
// the bins of the Hann-windowed spectrum, its level at that frequency, and the noise floor
// around it. A pure function of the 256 log-power bins, so any front end (the window, the
// station, a recording) measures the same peak from the same spectrum.

#include <span>

#include "fft.h"

namespace analysis {

struct PeakEstimate {
  int PeakIndex = 0;        // display index of the strongest displayed bin, as the readout's
  double Offset = 0.0;      // [bin] the peak's distance from PeakIndex, -1..1
  double PeakFreq = 0.0;    // [Hz]
  double PeakLevel = 0.0;   // [dB] the tone's level, corrected for the window's scalloping
  double NoiseLevel = 0.0;  // [dB] median level of the displayed bins outside the peak's lobe
  double Snr = 0.0;         // [dB] PeakLevel - NoiseLevel
};

// Half-width of the Hann window's main lobe [bin]: bins closer to the peak than this carry the
// tone and are left out of the noise floor.
inline constexpr int kPeakLobeHalfWidth = 2;

// Measures the peak of a spectrum's log power L[k] [B] (Spectrum::BlockIm after
// ComputeSpectrum), read at the tuning the spectrum was taken with. Bins at the floor value
// count as no power. A spectrum without any power gives the readout's answer: display index 0,
// level and noise at the floor level, SNR 0.
PeakEstimate EstimatePeak(std::span<const double, kBins> logPower, double CentreFreq,
                          double SampleRate);

// The level of a tone [dB] relative to the level it shows when it sits on a bin, for a tone
// `offset` bins from the bin centre (|offset| <= 1): 0 on the bin, -1.42 dB half-way.
double HannScalloping(double offset);

}  // namespace analysis
