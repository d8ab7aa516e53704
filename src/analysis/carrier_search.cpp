#include "carrier_search.h"

#include <array>
#include <cmath>
#include <complex>
#include <algorithm>
#include <numbers>

namespace analysis {
namespace {

// The Hann window's Σw² over a block: a displayed bin of noise has this many samples' power.
constexpr double kHannPowerSum = 3.0 * kBins / 8.0;
// The exact fit's level takes a quarter of the unwindowed power (Σw = N/2), against the Hann
// bins' median: its full-window statistic Z reads 10·log10(Z·N / (4·Σw²·ln 2)) dB.
const double kLevelOffset = 10.0 * std::log10(kBins / (4.0 * kHannPowerSum * std::numbers::ln2));

constexpr int kNearSteps = 4;  // grid points a bin either side
constexpr std::array<int, 3> kFarLengths = {kBins / 2, 3 * kBins / 4, kBins};

}  // namespace

double SampleNoise(double noiseLevel) {
  // LogPower(P) = log10(P) - 4 [B]; the median of an exponential power is ln 2 of its mean.
  return std::pow(10.0, noiseLevel / 10.0 + 4.0) / (kHannPowerSum * std::numbers::ln2);
}

double RecentPower(const SampleBlock& block, double bin, int length, double noise) {
  length = std::clamp(length, 1, kBins);
  const double w = -2.0 * std::numbers::pi * bin / kBins;
  const int first = kBins - length;
  std::complex<double> turn(std::cos(w), std::sin(w));
  std::complex<double> p = std::polar(1.0, w * first);
  std::complex<double> sum = 0.0;
  for (int n = first; n < kBins; ++n) {
    sum += std::complex<double>(block.Re[n], block.Im[n]) * p;
    p *= turn;
  }
  return noise > 0.0 ? std::norm(sum) / (length * noise) : 0.0;
}

double RecentLevel(const SampleBlock& block, double bin, int length, double noise) {
  const double z = RecentPower(block, bin, length, noise);
  return z > 0.0 ? 10.0 * std::log10(z) + kLevelOffset : -1e9;
}

double NearHit::At(int length) const {
  double z = ByLength[0];
  for (std::size_t k = 0; k < kNearLengths.size(); ++k)
    if (kNearLengths[k] <= length) z = ByLength[k];
  return z;
}

NearHit CarrierSearch::Near(const SampleBlock& block, double bin, double noise) const {
  NearHit best;
  if (!(noise > 0.0)) return best;
  // One pass from the newest sample back per frequency; the sums are read at each length.
  for (int g = -kNearSteps; g <= kNearSteps; ++g) {
    const double f = bin + static_cast<double>(g) / kNearSteps;
    const double w = -2.0 * std::numbers::pi * f / kBins;
    const std::complex<double> turn(std::cos(-w), std::sin(-w));
    std::complex<double> p = std::polar(1.0, w * (kBins - 1));
    std::complex<double> sum = 0.0;
    int n = kBins - 1;
    for (std::size_t k = 0; k < kNearLengths.size(); ++k) {
      const int length = kNearLengths[k];
      for (; n >= kBins - length; --n) {
        sum += std::complex<double>(block.Re[n], block.Im[n]) * p;
        p *= turn;
      }
      const double z = std::norm(sum) / (length * noise);
      best.ByLength[k] = std::max(best.ByLength[k], z);
      if (z > best.Power) {
        best.Length = length;
        best.Bin = f;
        best.Power = z;
      }
    }
  }
  return best;
}

SearchHit CarrierSearch::Far(const SampleBlock& block, double noise) {
  SearchHit best;
  if (!(noise > 0.0)) return best;
  // The whole window also on the half-bin grid: unwindowed, a tone half-way between two bins
  // loses 3.9 dB on either; the shorter sums' lobes are wide enough for the bins alone.
  auto look = [&](int length, double shift) {
    const int first = kBins - length;
    const double w = -2.0 * std::numbers::pi * shift / kBins;
    for (int n = 0; n < kBins; ++n) {
      if (n < length) {
        const std::complex<double> x(block.Re[first + n], block.Im[first + n]);
        const std::complex<double> y = shift != 0.0 ? x * std::polar(1.0, w * n) : x;
        re_[n] = y.real();
        im_[n] = y.imag();
      } else {
        re_[n] = 0.0;
        im_[n] = 0.0;
      }
    }
    FFT(re_, im_, kBins, kBinBits, tables_);
    for (int d = 0; d < kDisplayBins; ++d) {
      const int k = DisplayBin(d);
      const double z = (re_[k] * re_[k] + im_[k] * im_[k]) / (length * noise);
      if (z > best.Power) best = {length, d - kCentreIndex + shift, z};
    }
  };
  for (const int length : kFarLengths) look(length, 0.0);
  look(3 * kBins / 4, 0.5);
  for (const double shift : {0.25, 0.5, 0.75}) look(kBins, shift);
  return best;
}

}  // namespace analysis
