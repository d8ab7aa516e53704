// The sound-file converter: what it passes and rejects at the rates files come in, where its
// outputs stand in time, and that the way the input is cut up changes nothing.

#include "sample_rate_converter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace {

constexpr double kTwoPi = 6.283185307179586;
constexpr double kOutRate = 8000.0;

std::vector<float> Tone(double hz, int rate, std::size_t n, double amplitude) {
  std::vector<float> x(n);
  for (std::size_t i = 0; i < n; ++i)
    x[i] = static_cast<float>(amplitude * std::cos(kTwoPi * hz * static_cast<double>(i) / rate));
  return x;
}

std::vector<float> Convert(int rate, const std::vector<float>& in, std::size_t chunk) {
  board::SampleRateConverter converter(rate);
  std::vector<float> out;
  for (std::size_t i = 0; i < in.size(); i += chunk)
    converter.Process(in.data() + i, std::min(chunk, in.size() - i), out);
  converter.Finish(out);
  return out;
}

// Least-squares cosine and sine of hz over y[from, from + n); and what is left over, rms.
struct Fit {
  double cosine, sine, residual;
};

Fit FitTone(const std::vector<float>& y, std::size_t from, std::size_t n, double hz) {
  double cc = 0, ss = 0, cs = 0, yc = 0, ys = 0;
  for (std::size_t i = from; i < from + n; ++i) {
    const double c = std::cos(kTwoPi * hz * static_cast<double>(i) / kOutRate);
    const double s = std::sin(kTwoPi * hz * static_cast<double>(i) / kOutRate);
    cc += c * c;
    ss += s * s;
    cs += c * s;
    yc += y[i] * c;
    ys += y[i] * s;
  }
  const double det = cc * ss - cs * cs;
  Fit fit{(yc * ss - ys * cs) / det, (ys * cc - yc * cs) / det, 0.0};
  double sum = 0;
  for (std::size_t i = from; i < from + n; ++i) {
    const double c = std::cos(kTwoPi * hz * static_cast<double>(i) / kOutRate);
    const double s = std::sin(kTwoPi * hz * static_cast<double>(i) / kOutRate);
    const double r = y[i] - fit.cosine * c - fit.sine * s;
    sum += r * r;
  }
  fit.residual = std::sqrt(sum / static_cast<double>(n));
  return fit;
}

const int kRates[] = {8001, 11025, 12000, 16000, 22050, 24000, 31999, 32000, 44100, 48000, 96000, 192000};

TEST(SampleRateConverter, PassBandIsFlatAndInPhaseAndEverythingElseIs100dBDown) {
  constexpr double kAmplitude = 0.5;
  for (const int rate : kRates) {
    // A second of input; the fit leaves out the first and last 50 ms.
    const auto n = static_cast<std::size_t>(rate);
    for (const double hz : {40.0, 1003.0, 2500.0, 3590.0}) {
      const auto y = Convert(rate, Tone(hz, rate, n, kAmplitude), 4096);
      const Fit fit = FitTone(y, 400, 7200, hz);
      const double amplitude = std::hypot(fit.cosine, fit.sine);
      const std::string what = std::to_string(rate) + " samples/s, " + std::to_string(hz) + " Hz";
      EXPECT_NEAR(20 * std::log10(amplitude / kAmplitude), 0.0, 0.01) << what;
      EXPECT_LT(std::abs(std::atan2(fit.sine, fit.cosine)), 1e-4) << what;
      // Images and every other product, all together.
      EXPECT_LT(20 * std::log10(fit.residual * std::sqrt(2.0) / kAmplitude), -100.0) << what;
    }
    for (const double share : {0.5005, 0.52, 0.6, 0.8, 0.999}) {
      // Between the board's band and the file's own: nothing of it may come through.
      const double hz = kOutRate / 2 + share * (rate / 2.0 - kOutRate / 2);
      const auto y = Convert(rate, Tone(hz, rate, n, kAmplitude), 4096);
      double sum = 0;
      for (std::size_t i = 400; i < 7600; ++i) sum += static_cast<double>(y[i]) * y[i];
      const double rms = std::sqrt(sum / 7200);
      EXPECT_LT(20 * std::log10(rms * std::sqrt(2.0) / kAmplitude), -100.0)
          << rate << " samples/s, " << hz << " Hz";
    }
  }
}

TEST(SampleRateConverter, OutputsStandForTheInputsTimeWhateverTheChunks) {
  for (const int rate : {8000, 11025, 44100, 48000, 96000, 31999}) {
    std::vector<float> x = Tone(777.0, rate, static_cast<std::size_t>(rate), 0.3);
    // Something sharp in it, so that a sample out of place shows.
    x[static_cast<std::size_t>(rate / 3)] = 1.0f;
    const auto whole = Convert(rate, x, x.size());
    // A second of input is 8000 outputs, the last at the last input's time.
    EXPECT_EQ(whole.size(), 8000u) << rate;
    for (const std::size_t chunk : {1u, 7u, 1000u, 4097u})
      EXPECT_EQ(Convert(rate, x, chunk), whole) << rate << " in chunks of " << chunk;
  }
  // At the board's own rate the samples go through as they are.
  const std::vector<float> x = Tone(500.0, 8000, 300, 0.7);
  EXPECT_EQ(Convert(8000, x, 64), x);
}

}  // namespace
