/*
 * Checks a 256-point in-place FFT, its bit reversal and its tables against inputs with known
 * spectra, a direct long double DFT, and a plain version of the same butterflies that must match
 * bit for bit. FFT overwrites the arrays it is given, so tests fill re and im first and compute a
 * reference before the call. The last tests cover the hook that runs once per stage and the
 * arguments that are refused.
 */
#include "fft.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstring>
#include <random>
#include <utility>

namespace analysis {
namespace {

TEST(BitReverse, ReversesTheLowBits) {
  struct Case {
    std::int16_t x, bits, expected;
  };
  for (const Case& c : {Case{0, 8, 0}, Case{1, 8, 128}, Case{2, 8, 64}, Case{3, 8, 192},
                        Case{255, 8, 255}, Case{1, 3, 4}, Case{6, 3, 3}})
    EXPECT_EQ(BitReverse(c.x, c.bits), c.expected) << c.x << " in " << c.bits << " bits";
}

TEST(FftTables, HoldTheCircleIn256Steps) {
  const FftTables t;
  EXPECT_EQ(t.SinTable[0], 0.0);
  EXPECT_EQ(t.CosTable[0], 1.0);
  // Entry t belongs to the angle 2π · t / 256, so 64 is a quarter turn. Its cosine is only near 0
  // because π / 2 has no exact double.
  EXPECT_EQ(t.SinTable[64], 1.0);
  EXPECT_NEAR(t.CosTable[64], 0.0, 1e-15);
  EXPECT_NEAR(t.CosTable[128], -1.0, 1e-15);
  EXPECT_NEAR(t.SinTable[32], std::sqrt(0.5), 1e-15);
  EXPECT_NEAR(t.SinTable[255], -std::sin(6.283185307179586 / 256.0), 1e-15);
}

// The algorithm as written down, step by step, as the reference for bit-identical results.
void PlainFft(TBinArray& Re, TBinArray& Im, const FftTables& tables) {
  const int N = 256, M = 8;
  int H = N / 2, K = M - 1, j = 0;
  for (int s = 1; s <= M; ++s) {
    const int Step = 1 << K;
    while (j < N) {
      for (int n = 0; n < H; ++n) {
        // Step equals H in every stage, so j / Step numbers the half-blocks and its reversal
        // selects the angle. In stage 2, j = 128 gives 128 / 64 = 2, reversed to 64: a quarter
        // turn.
        const int t = BitReverse(static_cast<std::int16_t>(j / Step), M);
        // Multiplies the element at j + H by cos − i · sin, the sign of a forward transform.
        const double tr = Re[j + H] * tables.CosTable[t] + Im[j + H] * tables.SinTable[t];
        const double ti = Im[j + H] * tables.CosTable[t] - Re[j + H] * tables.SinTable[t];
        // The far element is written first because it needs Re[j] and Im[j] before they change.
        Re[j + H] = Re[j] - tr;
        Im[j + H] = Im[j] - ti;
        Re[j] = Re[j] + tr;
        Im[j] = Im[j] + ti;
        j = j + 1;
      }
      // Steps over the half that was already written through j + H.
      j = j + H;
    }
    j = 0;
    K = K - 1;
    H = H / 2;
  }
  for (j = 0; j < N; ++j) {
    const int r = BitReverse(static_cast<std::int16_t>(j), M);
    // Swaps each pair once; without the test, 1 and 128 would be exchanged and later exchanged
    // back.
    if (r > j) {
      std::swap(Re[j], Re[r]);
      std::swap(Im[j], Im[r]);
    }
  }
}

std::pair<TBinArray, TBinArray> RandomBlock(unsigned seed) {
  // Equal seeds give equal blocks, so a test can rebuild an input that FFT has overwritten.
  std::mt19937 gen(seed);
  std::uniform_real_distribution<double> dist(-2048.0, 2048.0);
  TBinArray re, im;
  for (int i = 0; i < kBins; ++i) {
    re[i] = dist(gen);
    im[i] = dist(gen);
  }
  return {re, im};
}

class FftTest : public ::testing::Test {
 protected:
  void Transform() { FFT(re, im, 256, 8, tables); }
  FftTables tables;
  TBinArray re{}, im{};
};

TEST_F(FftTest, UnitImpulseGivesAFlatSpectrum) {
  re[0] = 1.0;
  Transform();
  for (int k = 0; k < kBins; ++k) {
    EXPECT_EQ(re[k], 1.0) << k;
    EXPECT_EQ(im[k], 0.0) << k;
  }
}

TEST_F(FftTest, PositiveToneLandsInItsLowBin) {
  for (int n = 0; n < kBins; ++n) {
    // The transform is not divided by N, so amplitude 1 yields 256. The opposite rotation would
    // land in bin 251.
    re[n] = std::cos(2 * M_PI * 5 * n / 256.0);
    im[n] = std::sin(2 * M_PI * 5 * n / 256.0);
  }
  Transform();
  for (int k = 0; k < kBins; ++k)
    EXPECT_NEAR(std::hypot(re[k], im[k]), k == 5 ? 256.0 : 0.0, 1e-9) << k;
}

TEST_F(FftTest, ConstantGivesOnlyDcExactly) {
  re.fill(3.25);
  // Equal values cancel exactly in each subtraction, so the empty bins are true zeros and need no
  // tolerance.
  Transform();
  EXPECT_EQ(re[0], 256 * 3.25);
  EXPECT_EQ(im[0], 0.0);
  for (int k = 1; k < kBins; ++k) {
    EXPECT_EQ(re[k], 0.0) << k;
    EXPECT_EQ(im[k], 0.0) << k;
  }
}

TEST_F(FftTest, RealInputHasConjugateSymmetry) {
  re = RandomBlock(7).first;
  Transform();
  // Bin 128 is its own partner, so its imaginary part must vanish.
  for (int k = 1; k < kBins; ++k) {
    EXPECT_NEAR(re[256 - k], re[k], 1e-9 * 2048 * 256) << k;
    EXPECT_NEAR(im[256 - k], -im[k], 1e-9 * 2048 * 256) << k;
  }
}

TEST_F(FftTest, AgreesWithDirectDftInLongDouble) {
  for (unsigned seed : {1u, 2u, 3u}) {
    std::tie(re, im) = RandomBlock(seed);
    std::complex<long double> expected[kBins];
    long double largest = 0;
    for (int k = 0; k < kBins; ++k) {
      std::complex<long double> sum = 0;
      for (int n = 0; n < kBins; ++n) {
        const long double angle = -2.0L * 3.14159265358979323846264338327950288L * n * k / 256.0L;
        sum += std::complex<long double>(re[n], im[n]) *
               std::complex<long double>(std::cos(angle), std::sin(angle));
      }
      expected[k] = sum;
      largest = std::max(largest, std::abs(sum));
    }
    Transform();
    for (int k = 0; k < kBins; ++k) {
      const long double error = std::abs(std::complex<long double>(re[k], im[k]) - expected[k]);
      // The bound is relative to the strongest bin, since a weak bin also carries rounding error
      // from the large sums.
      EXPECT_LE(error, 1e-9L * largest) << "seed " << seed << " bin " << k;
    }
  }
}

TEST_F(FftTest, BitIdenticalToTheAlgorithmStepByStep) {
  for (unsigned seed : {11u, 12u}) {
    std::tie(re, im) = RandomBlock(seed);
    TBinArray plainRe = re, plainIm = im;
    PlainFft(plainRe, plainIm, tables);
    Transform();
    // memcmp is stricter than ==: it tells −0.0 from 0.0. Reordering the arithmetic, or fusing a
    // multiply and add on one side only, can break it.
    EXPECT_EQ(std::memcmp(re.data(), plainRe.data(), sizeof re), 0) << seed;
    EXPECT_EQ(std::memcmp(im.data(), plainIm.data(), sizeof im), 0) << seed;
  }
}

TEST_F(FftTest, YieldsAtTheStartOfEachOfTheEightStages) {
  re = RandomBlock(5).first;
  int calls = 0;
  TBinArray seenAtFirstCall{};
  FFT(re, im, 256, 8, tables, [&] {
    if (calls == 0) seenAtFirstCall = re;
    ++calls;
  });
  EXPECT_EQ(calls, 8);
  EXPECT_EQ(seenAtFirstCall, RandomBlock(5).first);  // the first call comes before any butterfly
}

TEST_F(FftTest, RefusesEverySizeButTheTables) {
  struct Case {
    std::int16_t N, M;
  };
  // The size is tied to the 256-step tables, so even a consistent pair such as 128 and 7 is
  // refused.
  for (const Case& c :
       {Case{256, 9}, Case{512, 9}, Case{100, 7}, Case{1, 0}, Case{0, 8}, Case{-256, 8},
        Case{128, 7}, Case{2, 1}})
    EXPECT_THROW(FFT(re, im, c.N, c.M, tables), std::invalid_argument) << c.N << "," << c.M;
  // Real and imaginary parts must be separate arrays, as each butterfly reads both and writes
  // both.
  EXPECT_THROW(FFT(re, re, 256, 8, tables), std::invalid_argument);
}

}  // namespace
}  // namespace analysis
