#include "column_spectrum.h"

#include <bit>
#include <cmath>
#include <limits>
#include <stdexcept>

#include "dopplergram.h"
#include "spectrum.h"

namespace analysis {
namespace {

int GreyAt(double P, double DisplayGain) {
  return DopplerGrey(LogPower(P), DisplayGain);
}

// The lowest positive double whose grey is at most `grey` (the grey falls as power rises).
double LowestPowerWithGreyAtMost(int grey, double DisplayGain) {
  std::uint64_t lo = std::bit_cast<std::uint64_t>(std::numeric_limits<double>::denorm_min());
  std::uint64_t hi = std::bit_cast<std::uint64_t>(std::numeric_limits<double>::infinity());
  if (GreyAt(std::bit_cast<double>(lo), DisplayGain) <= grey) return std::bit_cast<double>(lo);
  // Positive doubles are ordered as their bit patterns: bisect on those.
  while (hi - lo > 1) {
    const std::uint64_t mid = lo + (hi - lo) / 2;
    if (GreyAt(std::bit_cast<double>(mid), DisplayGain) <= grey)
      hi = mid;
    else
      lo = mid;
  }
  return std::bit_cast<double>(hi);
}

}  // namespace

HannWeights::HannWeights() {
  for (int i = 0; i < kBins; ++i) Weight[i] = 1.0 - std::cos(i * kTwoPi / 256.0);
}

void ComputePower(TBinArray& BlockRe, TBinArray& BlockIm, const FftTables& tables,
                  const HannWeights& weights) {
  for (int i = 0; i < kBins; ++i) {
    BlockRe[i] = (BlockRe[i] * 0.5) * weights.Weight[i];
    BlockIm[i] = (BlockIm[i] * 0.5) * weights.Weight[i];
  }
  FFT(BlockRe, BlockIm, kBins, kBinBits, tables);
  for (int k = 0; k < kBins; ++k) BlockRe[k] = BlockRe[k] * BlockRe[k] + BlockIm[k] * BlockIm[k];
}

GreyOfPower::GreyOfPower(double DisplayGain) {
  // thresholds[g] = lowest power drawn at grey g or darker, g = 254 down to 0.
  std::array<double, 256> thresholds{};
  for (int g = 254; g >= 0; --g) thresholds[g] = LowestPowerWithGreyAtMost(g, DisplayGain);
  firstKey_ = Key(thresholds[254]);
  const std::uint64_t lastKey = Key(thresholds[0]);
  keys_.resize(lastKey - firstKey_ + 1);
  for (std::uint64_t k = firstKey_; k <= lastKey; ++k) {
    const double start = std::bit_cast<double>(k << (52 - kMantissaKeyBits));
    const double next = std::bit_cast<double>((k + 1) << (52 - kMantissaKeyBits));
    Entry& e = keys_[k - firstKey_];
    e.Below = static_cast<std::uint8_t>(GreyAt(start, DisplayGain));
    e.Above = e.Below;
    e.Threshold = next;
    int inside = 0;
    for (int g = 0; g < 255; ++g) {
      if (thresholds[g] > start && thresholds[g] < next && g < e.Above) {
        e.Above = static_cast<std::uint8_t>(g);
        e.Threshold = thresholds[g];
        ++inside;
      }
    }
    // A key spans a power ratio of 2^(1/256); grey steps are 10^(1/42.7) apart.
    if (inside > 1 || GreyAt(std::nextafter(next, 0.0), DisplayGain) != e.Above)
      throw std::logic_error("grey thresholds closer than one key");
  }
}

}  // namespace analysis
