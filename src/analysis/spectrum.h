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
  explicit Spectrum(YieldHook yield = {}) : yield_(std::move(yield)) {}

  // What runs at the start of each FFT stage (the program's event dispatch).
  void SetYield(YieldHook yield) { yield_ = std::move(yield); }
  // Start-up: the sine and cosine tables (SinTable, CosTable) filled.
  void FillTables() { analysis::FillTables(tables_); }

  // Copies the 256 ring entries, oldest (at SampleIndex) first, scaled to (s + 0.5) / 4096.
  // Throws std::out_of_range for SampleIndex > 255.
  void LoadBlock(SampleRing SampleI, SampleRing SampleQ, unsigned SampleIndex);
  // Hann window, FFT, then power in BlockRe and log10(P) − 4 (or −999.0) in BlockIm.
  void ComputeSpectrum();

  // After LoadBlock the scaled samples, after ComputeSpectrum the power and log power.
  const TBinArray& BlockRe() const { return blockRe_; }
  const TBinArray& BlockIm() const { return blockIm_; }
  // The spectrum of the last ComputeSpectrum: power, and log power [B] (log10(P) - 4, or the
  // floor), by FFT bin.
  const TBinArray& Power() const { return blockRe_; }
  const TBinArray& LogPower() const { return blockIm_; }
  // The block of the last LoadBlock as it was loaded, before the window: what the exact peak
  // fit measures.
  const TBinArray& SamplesRe() const { return samplesRe_; }
  const TBinArray& SamplesIm() const { return samplesIm_; }
  const FftTables& Tables() const { return tables_; }

 private:
  FftTables tables_;
  TBinArray blockRe_{};
  TBinArray blockIm_{};
  TBinArray samplesRe_{};
  TBinArray samplesIm_{};
  YieldHook yield_;  // handed to the FFT: runs at the start of each stage
};

}  // namespace analysis
