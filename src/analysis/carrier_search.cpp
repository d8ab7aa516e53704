#include "carrier_search.h"

#include <array>
#include <cmath>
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
// The least share of a tone's power the whole display's coarse grid shows: sinc² of a quarter
// (0.9 dB) for the whole window on half bins a quarter bin off, and for half of it on whole
// bins half a bin off.
const double kCoarseLoss = std::pow(std::sin(std::numbers::pi / 4.0) / (std::numbers::pi / 4.0), 2);

}  // namespace

double SampleNoise(double noiseLevel) {
  // LogPower(P) = log10(P) - 4 [B]; the median of an exponential power is ln 2 of its mean.
  return std::pow(10.0, noiseLevel / 10.0 + 4.0) / (kHannPowerSum * std::numbers::ln2);
}

namespace {

// A phasor turned by a fixed angle each step, in real arithmetic (std::complex's product
// checks for infinities at every step).
struct Phasor {
  double re, im, turnRe, turnIm;
  Phasor(double start, double step)
      : re(std::cos(start)), im(std::sin(start)), turnRe(std::cos(step)), turnIm(std::sin(step)) {}
  void Turn() {
    const double r = re * turnRe - im * turnIm;
    im = re * turnIm + im * turnRe;
    re = r;
  }
};

// Two doubles side by side: each lane does the same IEEE operations as the scalar code.
typedef double Pair __attribute__((vector_size(16)));

}  // namespace

double RecentPower(const SampleBlock& block, double bin, int length, double noise) {
  length = std::clamp(length, 1, kBins);
  const double w = -2.0 * std::numbers::pi * bin / kBins;
  const int first = kBins - length;
  Phasor p(w * first, w);
  double sumRe = 0.0, sumIm = 0.0;
  for (int n = first; n < kBins; ++n) {
    sumRe += block.Re[n] * p.re - block.Im[n] * p.im;
    sumIm += block.Re[n] * p.im + block.Im[n] * p.re;
    p.Turn();
  }
  return noise > 0.0 ? (sumRe * sumRe + sumIm * sumIm) / (length * noise) : 0.0;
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
  // One pass from the newest sample back, every frequency of the grid side by side (each its
  // own phasor turned step by step, two in a pair of lanes, each lane the same operations as
  // one frequency alone); the sums are read at each length.
  constexpr int kGrid = 2 * kNearSteps + 1;
  constexpr int kPairs = (kGrid + 1) / 2;  // the last pair's second lane repeats the last point
  std::array<double, kGrid> freq{};
  Pair re[kPairs], im[kPairs], turnRe[kPairs], turnIm[kPairs], sumRe[kPairs], sumIm[kPairs];
  for (int j = 0; j < 2 * kPairs; ++j) {
    const int g = j - kNearSteps;
    if (j < kGrid) {
      freq[j] = bin + static_cast<double>(g) / kNearSteps;
      const double w = -2.0 * std::numbers::pi * freq[j] / kBins;
      const Phasor p(w * (kBins - 1), -w);
      re[j / 2][j % 2] = p.re;
      im[j / 2][j % 2] = p.im;
      turnRe[j / 2][j % 2] = p.turnRe;
      turnIm[j / 2][j % 2] = p.turnIm;
    } else {
      re[j / 2][j % 2] = re[(j - 1) / 2][(j - 1) % 2];
      im[j / 2][j % 2] = im[(j - 1) / 2][(j - 1) % 2];
      turnRe[j / 2][j % 2] = turnRe[(j - 1) / 2][(j - 1) % 2];
      turnIm[j / 2][j % 2] = turnIm[(j - 1) / 2][(j - 1) % 2];
    }
  }
  for (int q = 0; q < kPairs; ++q) sumRe[q] = sumIm[q] = Pair{0.0, 0.0};
  std::array<std::array<double, kNearLengths.size()>, kGrid> z{};
  int n = kBins - 1;
  for (std::size_t k = 0; k < kNearLengths.size(); ++k) {
    const int length = kNearLengths[k];
    for (; n >= kBins - length; --n) {
      const double x = block.Re[n], y = block.Im[n];
      for (int q = 0; q < kPairs; ++q) {
        sumRe[q] += x * re[q] - y * im[q];
        sumIm[q] += x * im[q] + y * re[q];
        const Pair r = re[q] * turnRe[q] - im[q] * turnIm[q];
        im[q] = re[q] * turnIm[q] + im[q] * turnRe[q];
        re[q] = r;
      }
    }
    for (int j = 0; j < kGrid; ++j) {
      const double sr = sumRe[j / 2][j % 2], si = sumIm[j / 2][j % 2];
      z[j][k] = (sr * sr + si * si) / (length * noise);
    }
  }
  for (int j = 0; j < kGrid; ++j)
    for (std::size_t k = 0; k < kNearLengths.size(); ++k) {
      best.ByLength[k] = std::max(best.ByLength[k], z[j][k]);
      if (z[j][k] > best.Power) {
        best.Length = kNearLengths[k];
        best.Bin = freq[j];
        best.Power = z[j][k];
      }
    }
  return best;
}

CarrierSearch::CarrierSearch() {
  // The phasors that move the whole display by a quarter, half and three quarters of a bin,
  // turned step by step from the oldest sample on; the same for every block.
  for (std::size_t s = 0; s < kShifts; ++s) {
    Phasor p(0.0, -2.0 * std::numbers::pi * (static_cast<double>(s + 1) / 4.0) / kBins);
    for (int n = 0; n < kBins; ++n) {
      shiftRe_[s][n] = p.re;
      shiftIm_[s][n] = p.im;
      p.Turn();
    }
  }
}

SearchHit CarrierSearch::Far(const SampleBlock& block, double noise, double worth) {
  SearchHit best;
  if (!(noise > 0.0)) return best;
  // Unwindowed, a tone half-way between two bins loses 3.9 dB on either over the whole
  // window: the longer sums are also looked at between the bins.
  auto look = [&](int length, int quarters) {
    const int first = kBins - length;
    if (quarters == 0) {
      std::copy(block.Re.begin() + first, block.Re.end(), re_.begin());
      std::copy(block.Im.begin() + first, block.Im.end(), im_.begin());
    } else {
      const TBinArray& pr = shiftRe_[quarters - 1];
      const TBinArray& pi = shiftIm_[quarters - 1];
      for (int n = 0; n < length; ++n) {
        const double x = block.Re[first + n], y = block.Im[first + n];
        re_[n] = x * pr[n] - y * pi[n];
        im_[n] = x * pi[n] + y * pr[n];
      }
    }
    const double shift = quarters / 4.0;
    std::fill(re_.begin() + length, re_.end(), 0.0);
    std::fill(im_.begin() + length, im_.end(), 0.0);
    FFT(re_, im_, kBins, kBinBits, tables_);
    // Display index d shows bin d + 154 up to the centre, d - 102 from there on.
    double most = -1.0;
    int at = 0;
    for (int k = kBins - kCentreIndex; k < kBins; ++k) {
      const double p = re_[k] * re_[k] + im_[k] * im_[k];
      if (p > most) {
        most = p;
        at = k - kBins;
      }
    }
    for (int k = 0; k < kDisplayBins - kCentreIndex; ++k) {
      const double p = re_[k] * re_[k] + im_[k] * im_[k];
      if (p > most) {
        most = p;
        at = k;
      }
    }
    const double z = most / (length * noise);
    if (z > best.Power) best = {length, at + shift, z};
  };
  for (const int length : kFarLengths) look(length, 0);
  look(3 * kBins / 4, 2);
  look(kBins, 2);
  // The whole window's quarter bins only where the grid so far shows something that could
  // reach `worth`.
  if (best.Power >= worth * kCoarseLoss) {
    look(kBins, 1);
    look(kBins, 3);
  }
  return best;
}

}  // namespace analysis
