#pragma once
// The per-tick spectrum: a snapshot of the sample rings, windowed, transformed, and turned into
// power (BlockRe) and log power in bels (BlockIm).

#include <cstdint>
#include <span>

#include "fft.h"

namespace analysis {

using SampleRing = std::span<const std::int32_t, kBins>;

// The log power of a power P: log10(P) − 4 [B], or the floor −999.0 when P is not above 0.
double LogPower(double P);

class Spectrum {
 public:
  explicit Spectrum(YieldHook yield = {}) : Yield(std::move(yield)) {}

  // Copies the 256 ring entries, oldest (at SampleIndex) first, scaled to (s + 0.5) / 4096.
  // Throws std::out_of_range for SampleIndex > 255.
  void LoadBlock(SampleRing SampleI, SampleRing SampleQ, unsigned SampleIndex);
  // Hann window, FFT, then power in BlockRe and log10(P) − 4 (or −999.0) in BlockIm.
  void ComputeSpectrum();

  FftTables Tables;
  TBinArray BlockRe{};
  TBinArray BlockIm{};
  YieldHook Yield;  // handed to the FFT: runs at the start of each stage
};

}  // namespace analysis
