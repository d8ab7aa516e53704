#include "peak_estimate.h"

#include <gtest/gtest.h>

#include <ostream>

#include <array>
#include <bit>
#include <cstdint>
#include <random>
#include <vector>
#include <cmath>
#include <complex>
#include <numbers>

#include "display_index.h"
#include "spectrum.h"

namespace analysis {
namespace {

constexpr double kCentre = 1000.0;  // [Hz]
constexpr double kRate = 100.0;     // [Hz]

struct ToneCase {
  const char* name;
  double offset;     // [bin] from the centre frequency
  double amplitude;  // [sample units]
  int peakIndex;     // the strongest displayed bin
};
// Printed as its name, so that the case's test name is the same in every build.
inline void PrintTo(const ToneCase& c, std::ostream* os) { *os << c.name; }

// A complex tone through the tick's own path: integer samples in the rings, LoadBlock,
// ComputeSpectrum.
TBinArray ToneSpectrum(double offset, double amplitude) {
  std::array<std::int32_t, kBins> i{}, q{};
  for (int n = 0; n < kBins; ++n) {
    const double angle = 2.0 * std::numbers::pi * offset * n / kBins;
    i[n] = static_cast<std::int32_t>(std::lround(amplitude * std::cos(angle)));
    q[n] = static_cast<std::int32_t>(std::lround(amplitude * std::sin(angle)));
  }
  Spectrum spectrum;
  spectrum.LoadBlock(i, q, 0);
  spectrum.ComputeSpectrum();
  return spectrum.BlockIm();
}

class PeakOfATone : public ::testing::TestWithParam<ToneCase> {};

TEST_P(PeakOfATone, FrequencyAndLevelAreThoseOfTheTone) {
  const ToneCase& c = GetParam();
  const PeakEstimate e = EstimatePeak(ToneSpectrum(c.offset, c.amplitude), kCentre, kRate);
  EXPECT_EQ(e.PeakIndex, c.peakIndex);
  const double binHz = kRate / kBins;
  EXPECT_NEAR((e.PeakFreq - kCentre) / binHz, c.offset, 1e-3) << "in bins";
  EXPECT_NEAR(e.Offset, c.offset - (c.peakIndex - kCentreIndex), 1e-3);
  // An on-bin tone of amplitude A reads 20 log10(A / 32) - 40 dB.
  EXPECT_NEAR(e.PeakLevel, 20.0 * std::log10(c.amplitude / 32.0) - 40.0, 0.01);
  EXPECT_GT(e.Snr, 60.0);
  EXPECT_NEAR(e.Snr, e.PeakLevel - e.NoiseLevel, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Tones, PeakOfATone,
                         ::testing::Values(ToneCase{"OnBin", 5.0, 3200.0, 107},
                                           ToneCase{"QuarterAbove", 5.25, 3200.0, 107},
                                           ToneCase{"QuarterBelow", -30.25, 320000.0, 72},
                                           ToneCase{"HalfBin", -20.5, 320000.0, 81},
                                           ToneCase{"JustPastHalf", 40.55, 320000.0, 143},
                                           ToneCase{"AtTheCentre", 0.1, 320000.0, 102},
                                           ToneCase{"LowEdge", -101.8, 320000.0, 0},
                                           ToneCase{"HighEdge", 101.7, 320000.0, 204},
                                           ToneCase{"BeyondTheHighEdge", 102.3, 320000.0, 204}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PeakEstimate, AFlatSpectrumHasNoPeak) {
  TBinArray flat;
  flat.fill(-3.0);
  const PeakEstimate e = EstimatePeak(flat, kCentre, kRate);
  EXPECT_EQ(e.PeakIndex, 0) << "the lowest of equal bins, as the readout";
  EXPECT_NEAR(e.Offset, 0.0, 1e-6);
  EXPECT_NEAR(e.PeakLevel, -30.0, 1e-6);
  EXPECT_NEAR(e.NoiseLevel, -30.0, 1e-9);
  EXPECT_NEAR(e.Snr, 0.0, 1e-6);
}

TEST(PeakEstimate, ASpectrumWithoutPowerGivesTheFloor) {
  TBinArray none;
  none.fill(kFloorLevel);
  const PeakEstimate e = EstimatePeak(none, kCentre, kRate);
  EXPECT_EQ(e.PeakIndex, 0);
  EXPECT_EQ(e.Offset, 0.0);
  EXPECT_EQ(e.PeakFreq, DisplayFrequency(0, kCentre, kRate));
  EXPECT_EQ(e.PeakLevel, -9990.0);
  EXPECT_EQ(e.NoiseLevel, -9990.0);
  EXPECT_EQ(e.Snr, 0.0);
}

TEST(PeakEstimate, NoiseIsTheMedianOutsideThePeakLobeAndFirstSidelobes) {
  TBinArray l;
  l.fill(-5.0);
  // 98 of the 198 bins more than 3 from the peak stand out: the median still sees the floor
  // beneath. The tone is too weak for sidelobes beyond its first to reach a tenth of the
  // floor, so only the 7 bins around it are left out.
  for (int d = 0; d < 98; ++d) l[DisplayBin(d)] = -4.5;
  for (int d = 147; d <= 153; ++d) l[DisplayBin(d)] = -3.5;
  l[DisplayBin(150)] = -3.0;
  const PeakEstimate e = EstimatePeak(l, kCentre, kRate);
  EXPECT_EQ(e.PeakIndex, 150);
  EXPECT_NEAR(e.NoiseLevel, -50.0, 1e-9);
  // Undisplayed bins are no part of the floor.
  for (int b = 103; b <= 153; ++b) l[b] = 3.0;
  EXPECT_NEAR(EstimatePeak(l, kCentre, kRate).NoiseLevel, -50.0, 1e-9);
  // With one more bin above it, the median falls half-way between the two levels.
  l[DisplayBin(98)] = -4.5;
  EXPECT_NEAR(EstimatePeak(l, kCentre, kRate).NoiseLevel, -47.5, 1e-9);
}

// The sums one frequency at a time, as the plain definition makes them: four phasors a sample
// apart, each turned by four samples' rotation, the four lanes added up in order at the end.
detail::UnwindowedSums OneAtATime(const TBinArray& re, const TBinArray& im, double f) {
  constexpr double kMiddle = (kBins - 1) / 2.0;
  const double w = 2.0 * std::numbers::pi / kBins * f;
  std::array<double, 4> tr{}, ti{}, aRe{}, aIm{}, dRe{}, dIm{};
  for (int l = 0; l < 4; ++l) {
    const std::complex<double> t = std::polar(1.0, w * (kMiddle - l));
    tr[l] = t.real();
    ti[l] = t.imag();
  }
  const std::complex<double> step = std::polar(1.0, -w * 4);
  for (int n = 0; n < kBins; n += 4) {
    for (int l = 0; l < 4; ++l) {
      const double m = n + l - kMiddle;
      const double zRe = re[n + l] * tr[l] - im[n + l] * ti[l];
      const double zIm = re[n + l] * ti[l] + im[n + l] * tr[l];
      aRe[l] += zRe;
      aIm[l] += zIm;
      dRe[l] += m * zRe;
      dIm[l] += m * zIm;
      const double turned = tr[l] * step.real() - ti[l] * step.imag();
      ti[l] = tr[l] * step.imag() + ti[l] * step.real();
      tr[l] = turned;
    }
  }
  detail::UnwindowedSums s;
  for (int l = 0; l < 4; ++l) {
    s.a += std::complex<double>(aRe[l], aIm[l]);
    s.d1 += std::complex<double>(dRe[l], dIm[l]);
  }
  return s;
}

bool SameBits(std::complex<double> x, std::complex<double> y) {
  return std::bit_cast<std::uint64_t>(x.real()) == std::bit_cast<std::uint64_t>(y.real()) &&
         std::bit_cast<std::uint64_t>(x.imag()) == std::bit_cast<std::uint64_t>(y.imag());
}

// Every build of the pass, with its frequencies side by side in vectors of one or two and in
// groups, gives each frequency the very sums it has alone: the fit's answers are the same on
// every machine. Counts that fill a group, fall short of one and spill into the next.
TEST(UnwindowedSums, EveryBuildGivesEachFrequencyItsOwnSumsToTheBit) {
  std::mt19937_64 random(7);
  std::normal_distribution<double> noise(0.0, 300.0);
  TBinArray re{}, im{};
  for (int n = 0; n < kBins; ++n) {
    // A tone 20.3 bins up in the noise, as a tick's block scales it.
    const double angle = 2.0 * std::numbers::pi * 20.3 * n / kBins;
    re[n] = (std::round(2000.0 * std::cos(angle) + noise(random)) + 0.5) / 4096.0;
    im[n] = (std::round(2000.0 * std::sin(angle) + noise(random)) + 0.5) / 4096.0;
  }
  std::uniform_real_distribution<double> place(-102.0, 102.0);
  int builds = 0;
  for (const detail::SumsBuild build :
       {detail::SumsBuild::Widest, detail::SumsBuild::Avx512, detail::SumsBuild::Avx2,
        detail::SumsBuild::Baseline}) {
    for (const int count : {1, 2, 3, 4, 5, 6, 7, 12, 13, 17, 19}) {
      std::vector<double> f(static_cast<std::size_t>(count));
      const double start = place(random);
      for (int i = 0; i < count; ++i) f[i] = start + (i - count / 2) * 0.125;
      std::vector<detail::UnwindowedSums> sums(f.size());
      if (!detail::UnwindowedSumsAt({re, im}, f, sums, build)) break;  // not on this machine
      if (count == 1) ++builds;
      for (int i = 0; i < count; ++i) {
        const detail::UnwindowedSums alone = OneAtATime(re, im, f[i]);
        EXPECT_TRUE(SameBits(sums[i].a, alone.a) && SameBits(sums[i].d1, alone.d1))
            << "build " << static_cast<int>(build) << ", " << count << " frequencies, number "
            << i << ": a " << sums[i].a << " against " << alone.a << ", d1 " << sums[i].d1
            << " against " << alone.d1;
      }
    }
  }
  EXPECT_GE(builds, 2);  // the widest and the baseline build at least
}

TEST(HannScalloping, IsTheWindowsLossBetweenBins) {
  EXPECT_DOUBLE_EQ(HannScalloping(0.0), 0.0);
  // 20 log10(sinc(1/2) / (1 - 1/4)) = 20 log10(8 / (3 pi)).
  EXPECT_NEAR(HannScalloping(0.5), 20.0 * std::log10(8.0 / (3.0 * std::numbers::pi)), 1e-12);
  EXPECT_NEAR(HannScalloping(-0.5), HannScalloping(0.5), 1e-12);
  EXPECT_NEAR(HannScalloping(1.0), 20.0 * std::log10(0.5), 1e-12);
}

}  // namespace
}  // namespace analysis
