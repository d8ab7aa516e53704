// The fits read a render's spectrum from its power and the live tick's from its log power:
// every estimate must be the same number either way, or a render would not be the live log.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <random>
#include <string>
#include <vector>
#include <algorithm>

#include "display_index.h"
#include "peak_estimate.h"
#include "peak_tracker.h"
#include "spectrum.h"

namespace analysis {
namespace {

constexpr double kCentre = 1000.0;  // [Hz]
constexpr double kRate = 100.0;     // [Hz]
using Ring = std::array<std::int32_t, kBins>;

void ExpectSame(const PeakEstimate& fromLog, const PeakEstimate& fromPower, const std::string& what) {
  EXPECT_EQ(fromLog.PeakIndex, fromPower.PeakIndex) << what;
  EXPECT_EQ(fromLog.Offset, fromPower.Offset) << what;
  EXPECT_EQ(fromLog.PeakFreq, fromPower.PeakFreq) << what;
  EXPECT_EQ(fromLog.PeakLevel, fromPower.PeakLevel) << what;
  EXPECT_EQ(fromLog.NoiseLevel, fromPower.NoiseLevel) << what;
  EXPECT_EQ(fromLog.Snr, fromPower.Snr) << what;
  EXPECT_EQ(fromLog.Exact, fromPower.Exact) << what;
  EXPECT_EQ(fromLog.Tracked, fromPower.Tracked) << what;
}

// Every fit on one spectrum, from its log power and from its power.
void ExpectSameFits(const TBinArray& power, const SampleBlock& block, const std::string& what) {
  TBinArray log{};
  for (int k = 0; k < kBins; ++k) log[k] = LogPower(power[k]);
  const BinLevels fromPower = BinLevels::OfPower(power);
  const PeakSearch a = StrongestDisplayed(log), b = StrongestDisplayed(fromPower);
  EXPECT_EQ(a.PeakIndex, b.PeakIndex) << what;
  EXPECT_EQ(a.PeakLevel, b.PeakLevel) << what;
  ExpectSame(EstimatePeak(log, kCentre, kRate), EstimatePeak(fromPower, kCentre, kRate), what);
  ExpectSame(MeasurePeak(log, block, kCentre, kRate), MeasurePeak(fromPower, block, kCentre, kRate),
             what);
  for (int index : {0, 40, 102, 204})
    ExpectSame(MeasurePeakAt(log, block, index, kCentre, kRate),
               MeasurePeakAt(fromPower, block, index, kCentre, kRate), what);
}

// Spectra of tones in noise, beside another carrier, and with stretches of bins without power.
TEST(BinLevels, FitsFromThePowerAreTheFitsFromTheLogPower) {
  struct Case {
    const char* name;
    double amplitude, offset, sigma, amplitude2, offset2;
    int zeroFrom, zeroTo;  // display indices whose power is taken away
  };
  const Case cases[] = {
      {"30 dB, a quarter bin off", 100000.0, 20.25, 1000.0, 0.0, 0.0, 0, -1},
      {"10 dB", 100000.0, -40.5, 13000.0, 0.0, 0.0, 0, -1},
      {"a carrier 6 bins away", 100000.0, 20.3, 100.0, 10000.0, 26.0, 0, -1},
      {"a weak carrier 60 bins away", 100000.0, 20.3, 30.0, 300.0, 80.0, 0, -1},
      {"noise alone", 0.0, 0.0, 1000.0, 0.0, 0.0, 0, -1},
      {"half the display without power", 100000.0, 20.25, 1000.0, 0.0, 0.0, 0, 120},
  };
  std::mt19937_64 rng(17);
  for (const Case& c : cases) {
    for (int tick = 0; tick < 20; ++tick) {
      std::normal_distribution<double> gauss(0.0, c.sigma);
      Ring i{}, q{};
      for (int n = 0; n < kBins; ++n) {
        const std::complex<double> z =
            std::polar(c.amplitude, 2.0 * std::numbers::pi * c.offset * n / kBins + tick) +
            std::polar(c.amplitude2, 2.0 * std::numbers::pi * c.offset2 * n / kBins) +
            std::complex<double>(gauss(rng), gauss(rng));
        i[n] = static_cast<std::int32_t>(std::lround(z.real()));
        q[n] = static_cast<std::int32_t>(std::lround(z.imag()));
      }
      Spectrum spectrum;
      spectrum.LoadBlock(i, q, 0);
      spectrum.ComputeSpectrum();
      TBinArray power = spectrum.Power();
      for (int d = c.zeroFrom; d <= c.zeroTo; ++d) power[DisplayBin(d)] = 0.0;
      ExpectSameFits(power, {spectrum.SamplesRe(), spectrum.SamplesIm()},
                     std::string(c.name) + ", tick " + std::to_string(tick));
    }
  }
}

// Equal levels: the earliest bin wins, as the readout's search has it, also where the power of
// a later bin is a rounding higher than the earlier one's yet its level is the same.
TEST(BinLevels, EqualLevelsAndNoPowerAreTheLogPowersAnswers) {
  const TBinArray zeros{};
  const SampleBlock block{zeros, zeros};
  TBinArray power{};
  ExpectSameFits(power, block, "no power at all");
  power.fill(3.0e4);
  ExpectSameFits(power, block, "flat");
  // Powers one rounding apart with the same log.
  double low = 1.0e10;
  while (LogPower(low) != LogPower(std::nextafter(low, 2.0 * low))) low = std::nextafter(low, 2.0 * low);
  const double high = std::nextafter(low, 2.0 * low);
  power.fill(1.0);
  power[DisplayBin(60)] = low;
  power[DisplayBin(150)] = high;
  EXPECT_EQ(StrongestDisplayed(BinLevels::OfPower(power)).PeakIndex, 60);
  ExpectSameFits(power, block, "two bins, one level");
  power[DisplayBin(150)] = low;
  ExpectSameFits(power, block, "two bins, one power");
}

// The floor of noise alone is the median level of the displayed bins more than 3 from the
// strongest (the noise's strongest bin lifts no sidelobes worth leaving out): by a sort here,
// by the fits' selection there, from the power and from the log power.
TEST(BinLevels, TheFloorIsTheMedianOfTheLevelsBesideThePeak) {
  std::mt19937_64 rng(29);
  std::exponential_distribution<double> noise(1.0);
  for (int tick = 0; tick < 300; ++tick) {
    TBinArray power{}, log{};
    for (int k = 0; k < kBins; ++k) {
      // Now and then equal powers, powers within a few percent of each other, a bin without
      // power, a power a rounding off another's.
      power[k] = tick % 3 == 0 ? std::round(noise(rng) * 8.0) * 1e4 : noise(rng) * 1e4;
      if (tick % 6 == 1) power[k] = (1.0 + 0.01 * noise(rng)) * 1e4;
      if (tick % 5 == 0 && k % 7 == 0) power[k] = 0.0;
      if (tick % 4 == 0 && k > 0 && k % 11 == 0) power[k] = std::nextafter(power[k - 1], 1e300);
      log[k] = LogPower(power[k]);
    }
    const PeakEstimate e = EstimatePeak(log, kCentre, kRate);
    std::vector<double> beside;
    for (int d = 0; d < kDisplayBins; ++d)
      if (std::abs(d - e.PeakIndex) > kNoiseExclusion) beside.push_back(log[DisplayBin(d)]);
    std::sort(beside.begin(), beside.end());
    const std::size_t n = beside.size();
    const double median = n % 2 ? beside[n / 2] : 0.5 * (beside[n / 2] + beside[n / 2 - 1]);
    EXPECT_EQ(e.NoiseLevel, median * 10.0) << "tick " << tick;
    EXPECT_EQ(EstimatePeak(BinLevels::OfPower(power), kCentre, kRate).NoiseLevel, median * 10.0)
        << "tick " << tick;
  }
}

// A weak carrier on a sliding stream, followed from tick to tick: the two trackers agree on
// every tick.
TEST(BinLevels, TrackersFromPowerAndLogPowerFollowTheSameCarrier) {
  std::mt19937_64 rng(23);
  std::normal_distribution<double> gauss(0.0, 13000.0);
  Ring i{}, q{};
  unsigned index = 0;
  double phase = 0.0;
  PeakTracker fromLog, fromPower;
  for (int t = 0; t < 300; ++t) {
    for (int k = 0; k < 125; ++k) {
      phase += 2.0 * std::numbers::pi * (t < 200 ? 20.3 : 50.3) / kBins;
      i[index] = static_cast<std::int32_t>(std::lround(1e5 * std::cos(phase) + gauss(rng)));
      q[index] = static_cast<std::int32_t>(std::lround(1e5 * std::sin(phase) + gauss(rng)));
      index = (index + 1) % kBins;
    }
    Spectrum spectrum;
    spectrum.LoadBlock(i, q, index);
    spectrum.ComputeSpectrum();
    const SampleBlock block{spectrum.SamplesRe(), spectrum.SamplesIm()};
    ExpectSame(fromLog.Measure(spectrum.LogPower(), block, kCentre, kRate),
               fromPower.Measure(BinLevels::OfPower(spectrum.Power()), block, kCentre, kRate),
               "tick " + std::to_string(t));
  }
}

}  // namespace
}  // namespace analysis
