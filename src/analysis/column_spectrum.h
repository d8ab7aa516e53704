#pragma once
// The tick's spectrum for long renders: the same arithmetic as Spectrum::ComputeSpectrum, with
// the window's weights read from a table and the grey levels of the dopplergram found from the
// power by thresholds, so that no cosine and no logarithm is taken per bin.

#include <array>
#include <bit>
#include <cstdint>
#include <vector>

#include "fft.h"

namespace analysis {

// The Hann window's 1 − cos(i·2π/256), each computed as ComputeSpectrum computes it.
struct HannWeights {
  HannWeights();
  TBinArray Weight{};
};

// Windows the loaded block, transforms it and leaves the power P[k] in BlockRe (BlockIm then
// holds the transform's imaginary parts). The same values as ComputeSpectrum's BlockRe.
void ComputePower(TBinArray& BlockRe, TBinArray& BlockIm, const FftTables& tables,
                  const HannWeights& weights);

// The dopplergram grey of a power at one display gain: DopplerGrey(LogPower(P), DisplayGain)
// for every P, found from the power. The log is monotone, and so is every step after it, so
// the grey changes at 255 power thresholds; a table keyed by the power's exponent and top
// mantissa bits holds at most one threshold per key.
class GreyOfPower {
 public:
  explicit GreyOfPower(double DisplayGain);
  int operator()(double P) const {
    if (!(P > 0.0)) return 255;  // no power (and NaN): the floor level, white
    const std::uint64_t key = Key(P);
    if (key < firstKey_) return 255;
    if (key >= firstKey_ + keys_.size()) return 0;
    const Entry& e = keys_[key - firstKey_];
    return P >= e.Threshold ? e.Above : e.Below;
  }

 private:
  static constexpr int kMantissaKeyBits = 8;
  static std::uint64_t Key(double P) {
    return std::bit_cast<std::uint64_t>(P) >> (52 - kMantissaKeyBits);
  }

  struct Entry {
    double Threshold;     // [power] lowest power of the key with the grey Above
    std::uint8_t Below;   // grey below the threshold
    std::uint8_t Above;   // grey at and above it
  };
  std::uint64_t firstKey_ = 0;
  std::vector<Entry> keys_;
};

}  // namespace analysis
