// The SDR front end: a carrier in the band lands at its offset from the band's edge, at its
// level within 0.1 dB; what is outside the band, or would alias into it, is 90 dB down;
// lost samples keep the time and the phase.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <vector>

#include "sdr_front_end.h"

namespace {

using sdr::Iq;
using sdr::SdrFrontEnd;

constexpr double kBandOffset = 37'000.0;  // [Hz] the band's edge from the device's centre
constexpr double kSeconds = 0.5;
constexpr double kSettle = 0.1;  // [s] of output left out of a measurement

// A complex carrier at f [Hz] from the device's centre, amplitude a.
std::vector<Iq> Carrier(double rate, double f, double a, std::size_t n, std::size_t first = 0) {
  std::vector<Iq> out(n);
  for (std::size_t k = 0; k < n; ++k) {
    const double turns = std::fmod(f * static_cast<double>(k + first) / rate, 1.0);
    out[k] = Iq(std::polar(a, 2 * std::numbers::pi * turns));
  }
  return out;
}

std::vector<double> Through(double rate, double f, double a = 1.0) {
  SdrFrontEnd chain(rate, kBandOffset);
  const auto n = static_cast<std::size_t>(kSeconds * rate);
  const auto in = Carrier(rate, f, a, n);
  std::vector<double> out;
  for (std::size_t k = 0; k < n; k += 10'000) chain.Process(in.data() + k, std::min<std::size_t>(10'000, n - k), out);
  return out;
}

// Amplitude of the sine of hz in the settled part of y (8000/s).
double Amplitude(const std::vector<double>& y, double hz) {
  const auto from = static_cast<std::size_t>(kSettle * sdr::kBoardRate);
  std::complex<double> sum = 0;
  for (std::size_t n = from; n < y.size(); ++n) {
    sum += y[n] * std::polar(1.0, -2 * std::numbers::pi * hz * static_cast<double>(n) / sdr::kBoardRate);
  }
  return 2 * std::abs(sum) / static_cast<double>(y.size() - from);
}

// Level [dB to a full-scale sine] of all of y's settled part.
double Level(const std::vector<double>& y) {
  const auto from = static_cast<std::size_t>(kSettle * sdr::kBoardRate);
  double power = 0;
  for (std::size_t n = from; n < y.size(); ++n) power += y[n] * y[n];
  return 10 * std::log10(2 * power / static_cast<double>(y.size() - from) + 1e-30);
}

class FrontEndRate : public testing::TestWithParam<double> {};

TEST_P(FrontEndRate, ACarrierInTheBandLandsAtItsOffsetAtItsLevel) {
  const double rate = GetParam();
  for (double hz : {100.0, 1000.25, 2000.0, 3500.0, 3900.0}) {
    const auto y = Through(rate, kBandOffset + hz, 0.5);
    ASSERT_NEAR(static_cast<double>(y.size()), kSeconds * sdr::kBoardRate, 2) << rate;
    EXPECT_NEAR(20 * std::log10(Amplitude(y, hz) / 0.5), 0.0, 0.1) << rate << " Hz " << hz;
  }
}

TEST_P(FrontEndRate, WhatIsOutsideTheBandOrWouldAliasIntoItIs90dBDown) {
  const double rate = GetParam();
  // Below the dial (the mirror of the band), above the band, one board rate up (which a
  // plain decimation would fold onto 1000 Hz), the band's image about the device's centre.
  for (double hz : {-1000.0, -2.0 - 100.0, 4100.0, 6000.0, 9000.0, 17'000.0, -2 * kBandOffset - 1000}) {
    const auto y = Through(rate, kBandOffset + hz);
    EXPECT_LT(Level(y), -90.0) << rate << " at the band's edge + " << hz << " Hz";
  }
}

INSTANTIATE_TEST_SUITE_P(Rates, FrontEndRate, testing::Values(250e3, 1.024e6, 2.4e6, 3.2e6 / 3));

TEST(FrontEnd, TheLowestRateAndTheEdgesOfItsHalfbandsToo) {
  // 48 kS/s: a stereo sound card carrying I/Q, whose band sits 12 kHz off its centre.
  SdrFrontEnd chain(48e3, 10'000);
  const auto in = Carrier(48e3, 11'000, 1.0, 24'000);
  std::vector<double> y;
  chain.Process(in.data(), in.size(), y);
  EXPECT_NEAR(20 * std::log10(Amplitude(y, 1000)), 0.0, 0.1);
  for (double hz : {-11'000.0, 22'000.0, 14'500.0}) {
    SdrFrontEnd other(48e3, 10'000);
    const auto away = Carrier(48e3, hz, 1.0, 24'000);
    std::vector<double> z;
    other.Process(away.data(), away.size(), z);
    EXPECT_LT(Level(z), -90.0) << hz;
  }
}

TEST(FrontEnd, SixteenBitSamplesGiveTheSameAsFloats) {
  const double rate = 250e3;
  const auto in = Carrier(rate, kBandOffset + 1000, 0.5, 125'000);
  std::vector<std::int16_t> shorts;
  for (const Iq& z : in) {
    shorts.push_back(static_cast<std::int16_t>(std::lround(z.real() * 32768 * 0.999)));
    shorts.push_back(static_cast<std::int16_t>(std::lround(z.imag() * 32768 * 0.999)));
  }
  SdrFrontEnd chain(rate, kBandOffset);
  std::vector<double> y;
  chain.Process(shorts.data(), in.size(), 32768, y);
  EXPECT_NEAR(Amplitude(y, 1000), 0.5 * 0.999, 1e-4);
}

TEST(FrontEnd, LostSamplesAreSilenceOfTheirLengthAndTheCarrierGoesOnInPhase) {
  const double rate = 250e3;
  const std::size_t before = 50'000, lost = 41'234, after = 75'000;
  const auto whole = Carrier(rate, kBandOffset + 1000.25, 0.5, before + lost + after);
  SdrFrontEnd straight(rate, kBandOffset), gapped(rate, kBandOffset);
  std::vector<double> a, b;
  straight.Process(whole.data(), whole.size(), a);
  gapped.Process(whole.data(), before, b);
  gapped.Skip(lost, b);
  gapped.Process(whole.data() + before + lost, after, b);
  ASSERT_NEAR(static_cast<double>(b.size()), static_cast<double>(a.size()), 1);
  // Once the filters have refilled after the gap, the two agree sample for sample.
  const std::size_t from = (before + lost) * 8000 / 250'000 + 400;
  double worst = 0;
  for (std::size_t n = from; n < std::min(a.size(), b.size()); ++n) worst = std::max(worst, std::abs(a[n] - b[n]));
  EXPECT_LT(worst, 1e-3);
  // And the gap itself is silence.
  const std::size_t gapFrom = before * 8000 / 250'000 + 1, gapTo = (before + lost) * 8000 / 250'000 - 1;
  for (std::size_t n = gapFrom + 600; n < gapTo; ++n) ASSERT_EQ(b[n], 0.0) << n;
}

}  // namespace
