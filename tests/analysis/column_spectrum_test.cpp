/*
 * Holds two faster computations to the results of the plain ones they stand in for, ComputePower
 * to the live spectrum and GreyOfPower to the logarithmic path. Comparisons are exact, with no
 * tolerance, so a change in rounding alone fails them. Inputs come from generators with fixed
 * seeds, plus chosen extremes and the places where the grey changes.
 */
#include "column_spectrum.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>

#include "dopplergram.h"
#include "spectrum.h"

namespace analysis {
namespace {

TEST(ComputePower, SameBitsAsTheTicksSpectrum) {
  std::mt19937 random(15);
  // The full range of a signed 24-bit word, -2^23 to 2^23 - 1.
  std::uniform_int_distribution<std::int32_t> word(-8388608, 8388607);
  std::array<std::int32_t, kBins> i{}, q{};
  const HannWeights weights;
  for (int block = 0; block < 50; ++block) {
    for (int s = 0; s < kBins; ++s) {
      // Quiet, loud and tone-like blocks: a word range that changes with the block.
      const int shift = block % 23;
      // Shifts run from 0 to 22; at 22 only the values -2 to 1 remain.
      i[s] = word(random) >> shift;
      q[s] = block % 5 == 0 ? static_cast<std::int32_t>(3200.0 * std::sin(0.3 * s)) : word(random) >> shift;
    }
    Spectrum live;
    // The third argument varies with the block and is the same for both objects, so the comparison
    // covers different values of it.
    live.LoadBlock(i, q, static_cast<unsigned>(block * 7 % kBins));
    Spectrum fast;
    fast.LoadBlock(i, q, static_cast<unsigned>(block * 7 % kBins));
    live.ComputeSpectrum();
    TBinArray re = fast.BlockRe();
    TBinArray im = fast.BlockIm();
    // The powers are left in re, which is what the loop below compares.
    ComputePower(re, im, fast.Tables(), weights);
    for (int k = 0; k < kBins; ++k) ASSERT_EQ(re[k], live.Power()[k]) << block << " " << k;
  }
}

// The grey of every power equals the log path's, also on both sides of each step.
TEST(GreyOfPower, EqualsTheLogPathAtEveryDisplayGain) {
  std::mt19937 random(42);
  std::uniform_real_distribution<double> exponent(-14.0, 16.0);
  for (const double gain : {-6.0, -1.0, 0.0, 2.0, 5.0, 9.0}) {
    const GreyOfPower grey(gain);
    // The reference: logarithm first, then grey, computed afresh for each power.
    const auto expected = [gain](double P) { return DopplerGrey(LogPower(P), gain); };
    for (const double P : {0.0, std::numeric_limits<double>::denorm_min(), 1e-300, 1e300,
                           std::numeric_limits<double>::infinity()})
      ASSERT_EQ(grey(P), expected(P)) << gain << " " << P;
    for (int n = 0; n < 100000; ++n) {
      const double P = std::pow(10.0, exponent(random));
      ASSERT_EQ(grey(P), expected(P)) << gain << " " << P;
    }
    // Walk up in small ratios; where the grey steps, check the neighbouring doubles.
    int steps = 0;
    double previous = 1e-12;
    for (double P = 1e-12; P < 1e16; P *= 1.001) {
      if (expected(P) != expected(previous)) {
        ++steps;
        // lo keeps the old grey and hi the new one, until they are neighbouring doubles and the
        // step lies between them.
        double lo = previous, hi = P;  // bisect to the step
        while (std::nextafter(lo, hi) != hi) {
          const double mid = lo + (hi - lo) / 2;
          (expected(mid) == expected(previous) ? lo : hi) = mid;
        }
        // Starts 40 doubles below lo and checks 80 in a row, up to 39 above it, so both sides of
        // the step are covered.
        double x = lo;
        for (int u = 0; u < 40; ++u) x = std::nextafter(x, 0.0);
        for (int u = 0; u < 80; ++u, x = std::nextafter(x, 1e300))
          ASSERT_EQ(grey(x), expected(x)) << gain << " " << x;
      }
      previous = P;
    }
    // 256 greys have 255 steps between them; a grey skipped by the 1.001 ratio would lower the
    // count, so this also shows that the walk was fine enough.
    EXPECT_EQ(steps, 255) << "every grey from 255 to 0 is reached at gain " << gain;
  }
}

}  // namespace
}  // namespace analysis
