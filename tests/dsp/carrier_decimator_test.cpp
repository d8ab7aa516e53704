#include "carrier_decimator.h"

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

#include "rational_resampler.h"

namespace dsp {
namespace {

// exp(2πi f g / rate) for global input indices g from `first` on, phase taken exactly.
std::vector<std::complex<float>> Tone(double f, std::int64_t rate, std::int64_t first, std::size_t n) {
  std::vector<std::complex<float>> x(n);
  for (std::size_t i = 0; i < n; ++i) {
    const long double cycles = static_cast<long double>(f) * static_cast<long double>(first + static_cast<std::int64_t>(i)) / rate;
    const double phase = 2 * M_PI * static_cast<double>(cycles - std::floor(cycles));
    x[i] = {static_cast<float>(std::cos(phase)), static_cast<float>(std::sin(phase))};
  }
  return x;
}

// The output's level [dB] for a unit tone `f` Hz off the carrier, once the filters are full.
double LevelDb(std::int64_t rate, double carrier, double f) {
  CarrierDecimator decimator(rate, carrier);
  decimator.Start(0);
  const std::size_t n = static_cast<std::size_t>(rate) * 40;
  const auto x = Tone(carrier + f, rate, 0, n);
  std::vector<std::complex<float>> y;
  decimator.Process(x.data(), x.size(), y);
  double power = 0;
  for (std::size_t k = y.size() / 2; k < y.size(); ++k) power += std::norm(y[k]);
  return 10 * std::log10(power / static_cast<double>(y.size() - y.size() / 2) + 1e-30);
}

TEST(CarrierDecimator, PassesFourAndAHalfHertzAndRejectsWhatWouldAliasByEightyDb) {
  struct Case { double offsetHz; bool passed; };
  // Beyond ±5.5 Hz, tones at the multiples of 10 Hz (that alias onto the carrier itself) and
  // far off (the first stages' stopbands), both sides.
  for (const Case& c : {Case{0, true}, {2.0, true}, {-4.5, true}, {4.5, true}, {5.5, false}, {-5.5, false},
                        {6.0, false}, {10.0, false}, {-10.0, false}, {20.0, false}, {-390.0, false},
                        {400.0, false}, {1000.0, false}, {-3000.0, false}, {2990.0, false}}) {
    const double level = LevelDb(8000, 1000, c.offsetHz);
    if (c.passed)
      EXPECT_NEAR(level, 0.0, 0.01) << c.offsetHz << " Hz";
    else
      EXPECT_LT(level, -80.0) << c.offsetHz << " Hz";
  }
}

TEST(CarrierDecimator, OutputsLieOnTheTenHertzGridWithTheCarriersPhaseAtAnyRateAndStart) {
  struct Case { std::int64_t rate; double carrier; std::int64_t start; };
  const std::int64_t day = 1704067200;  // 2024-01-01T00:00:00Z [s]
  for (const Case& c : {Case{8000, 1000.0, day * 8000 + 12345}, {48000, -7321.25, day * 48000 + 7},
                        {250000, 60000.0, day * 250000 + 99991}}) {
    SCOPED_TRACE(c.rate);
    CarrierDecimator decimator(c.rate, c.carrier);
    // [Hz] the carrier's own offset, what the output must show: exact in binary, as the
    // carriers are, or their sum's rounding shows as a phase error 1.7e9 s after the epoch.
    const double f = 0.375;
    std::vector<std::complex<float>> y;
    std::int64_t first = 0;
    // Two stretches with a gap between: each is on the grid, phase continued.
    for (std::int64_t start : {c.start, c.start + 17 * c.rate + 3}) {
      decimator.Start(start);
      const auto x = Tone(c.carrier + f, c.rate, start, static_cast<std::size_t>(c.rate) * 12);
      y.clear();
      first = decimator.NextOutput();
      decimator.Process(x.data(), x.size() / 3, y);
      decimator.Process(x.data() + x.size() / 3, x.size() - x.size() / 3, y);
      ASSERT_GT(y.size(), 20u);
      EXPECT_EQ(decimator.NextOutput(), first + static_cast<std::int64_t>(y.size()));
      // The first output comes only once its filters are full of this stretch's input.
      EXPECT_GE(static_cast<double>(first) / 10 - static_cast<double>(start) / c.rate, decimator.DelaySeconds() - 1e-6);
      float worst = 0;
      for (std::size_t k = 0; k < y.size(); ++k) {
        const long double cycles = static_cast<long double>(f) * (first + static_cast<std::int64_t>(k)) / 10;
        const double phase = 2 * M_PI * static_cast<double>(cycles - std::floor(cycles));
        worst = std::max(worst, std::abs(y[k] - std::complex<float>(std::polar(1.0, phase))));
      }
      EXPECT_LT(worst, 2e-3f);
    }
  }
}

TEST(CarrierDecimator, ARealInputGivesTheCarriersAmplitudeWithoutItsImage) {
  CarrierDecimator decimator(8000, 1000.0);
  decimator.Start(0);
  std::vector<float> x(8000 * 30);
  for (std::size_t i = 0; i < x.size(); ++i) x[i] = 0.5f * static_cast<float>(std::cos(2 * M_PI * 1001.0 * i / 8000.0));
  std::vector<std::complex<float>> y;
  decimator.ProcessReal(x.data(), x.size(), y);
  ASSERT_GT(y.size(), 100u);
  for (std::size_t k = y.size() - 50; k < y.size(); ++k) EXPECT_NEAR(std::abs(y[k]), 0.5, 1e-3);
}

TEST(CarrierDecimator, RefusesRatesOffTheGridAndCarriersOutsideTheBand) {
  EXPECT_THROW(CarrierDecimator(8005, 0), std::invalid_argument);
  EXPECT_THROW(CarrierDecimator(5, 0), std::invalid_argument);
  EXPECT_THROW(CarrierDecimator(8000, 4000), std::invalid_argument);
}

TEST(RationalResampler, KeepsAToneAtTheNewRate) {
  struct Case { double from, to; };
  for (const Case& c : {Case{10, 12.5}, {10, 6.25}, {10, 3.125}, {10, 100}}) {
    int up = 0, down = 0;
    RateRatio(c.from, c.to, up, down);
    RationalResampler resampler(up, down);
    const double f = 0.2 * std::min(c.from, c.to);
    std::vector<std::complex<float>> x(4000), y;
    for (std::size_t i = 0; i < x.size(); ++i) x[i] = std::polar(1.0f, static_cast<float>(2 * M_PI * f * i / c.from));
    resampler.Process(x.data(), x.size(), y);
    EXPECT_NEAR(static_cast<double>(y.size()), x.size() * c.to / c.from, c.to / c.from + 1) << c.to;
    const double delay = resampler.DelayInputs();
    float worst = 0;
    for (std::size_t k = y.size() / 4; k < y.size() * 3 / 4; ++k) {
      const double t = k / c.to - delay / c.from;  // [s] the input time it stands for
      worst = std::max(worst, std::abs(y[k] - std::complex<float>(std::polar(1.0, 2 * M_PI * f * t))));
    }
    EXPECT_LT(worst, 2e-3f) << c.to;
  }
}

}  // namespace
}  // namespace dsp
