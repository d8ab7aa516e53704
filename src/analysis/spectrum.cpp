#include "spectrum.h"

#include <cmath>
#include <stdexcept>

#include "display_index.h"

namespace analysis {
namespace {

constexpr double kSampleScale = 4096.0;
constexpr double kLogOffset = 4.0;  // [B]

// Periodic Hann window on both arrays; the cosine is the same for both, so it is taken once.
void ApplyWindow(TBinArray& re, TBinArray& im) {
  for (int i = 0; i < kBins; ++i) {
    const double weight = 1.0 - std::cos(i * kTwoPi / 256.0);
    re[i] = (re[i] * 0.5) * weight;
    im[i] = (im[i] * 0.5) * weight;
  }
}

}  // namespace

double LogPower(double P) {
  return P > 0.0 ? std::log(P) / std::log(10.0) - kLogOffset : kFloorLevel;
}

void Spectrum::LoadBlock(SampleRing SampleI, SampleRing SampleQ, unsigned SampleIndex) {
  if (SampleIndex >= static_cast<unsigned>(kBins)) throw std::out_of_range("SampleIndex above 255");
  unsigned p = SampleIndex;
  for (int i = 0; i < kBins; ++i) {
    blockRe_[i] = (SampleI[p] + 0.5) / kSampleScale;
    blockIm_[i] = (SampleQ[p] + 0.5) / kSampleScale;
    p = (p + 1) % kBins;
  }
  samplesRe_ = blockRe_;
  samplesIm_ = blockIm_;
}

void Spectrum::ComputeSpectrum() {
  // The window's cosine is computed afresh for each sample, not read from CosTable.
  ApplyWindow(blockRe_, blockIm_);
  FFT(blockRe_, blockIm_, kBins, kBinBits, tables_, yield_);
  for (int k = 0; k < kBins; ++k) {
    const double P = blockRe_[k] * blockRe_[k] + blockIm_[k] * blockIm_[k];
    blockRe_[k] = P;
    blockIm_[k] = analysis::LogPower(P);
  }
}

}  // namespace analysis
