// The decimation filters: the designed response of the whole chain at every scan width, and
// the block filters against a plain convolution.

#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include "filter_coefficients.h"
#include "filter_delay.h"
#include "fir_decimator.h"
#include "front_end.h"
#include "halfband_decimator.h"

namespace {

using Complex = std::complex<double>;

// Response of an FIR filter at f [Hz] when it runs at `rate` [samples/s].
Complex Response(std::span<const double> taps, double f, double rate) {
  Complex sum = 0.0;
  for (std::size_t t = 0; t < taps.size(); ++t) {
    sum += taps[t] * std::polar(1.0, -2.0 * std::numbers::pi * f * static_cast<double>(t) / rate);
  }
  return sum;
}

// Response of the whole chain for scan-width code k at input frequency f [Hz].
double ChainGainDb(int code, double f) {
  double rate = board::kInputRate;
  Complex h = Response(board::kFirstStageTaps, f, rate);
  rate /= board::kFirstStageDecimation;
  for (int s = 0; s < 3 + code; ++s) {
    h *= Response(board::kHalfbandATaps, f, rate);
    rate /= 2;
  }
  h *= Response(board::kHalfbandBTaps, f, rate);
  return 20.0 * std::log10(std::abs(h));
}

TEST(DspFilter, ChainIsFlatOverTheDisplayedBandAndRejectsAllThatFoldsIntoIt) {
  for (int code = 0; code <= board::kMaxScanWidthCode; ++code) {
    const double outRate = 100.0 / (1 << code);
    const double edge = 102.0 / 256.0 * outRate;  // [Hz] displayed band
    double low = 1e9, high = -1e9;
    for (int i = 0; i <= 400; ++i) {
      const double g = ChainGainDb(code, -edge + 2.0 * edge * i / 400);
      low = std::min(low, g);
      high = std::max(high, g);
    }
    EXPECT_LT(high, 0.05) << "code " << code;
    EXPECT_GT(low, -0.05) << "code " << code;
    // Every input frequency that the decimation folds onto the displayed band.
    double worst = -1e9;
    const int images = static_cast<int>(board::kInputRate / 2 / outRate) + 1;
    for (int m = 1; m <= images; ++m) {
      for (int i = 0; i <= 60; ++i) {
        const double f = m * outRate - edge + 2.0 * edge * i / 60;
        if (f <= board::kInputRate / 2) worst = std::max(worst, ChainGainDb(code, f));
      }
    }
    EXPECT_LT(worst, -100.0) << "code " << code;
  }
}

// y[m] = sum h[t] x[D m + D - 1 - t], the output after every D-th input.
std::vector<Complex> Convolve(std::span<const double> taps, int decimation,
                              const std::vector<Complex>& x) {
  std::vector<Complex> y;
  for (std::size_t last = decimation - 1; last < x.size(); last += decimation) {
    Complex sum = 0.0;
    for (std::size_t t = 0; t < taps.size() && t <= last; ++t) sum += taps[t] * x[last - t];
    y.push_back(sum);
  }
  return y;
}

template <typename Filter>
std::vector<Complex> RunInPieces(Filter& filter, const std::vector<Complex>& x,
                                 std::mt19937& random) {
  std::vector<double> re, im;
  for (auto v : x) {
    re.push_back(v.real());
    im.push_back(v.imag());
  }
  std::vector<Complex> y;
  std::uniform_int_distribution<std::size_t> pieceSize(0, 3000);
  std::vector<double> outRe(x.size() + 1), outIm(x.size() + 1);
  for (std::size_t at = 0; at < x.size();) {
    const std::size_t n = std::min(pieceSize(random), x.size() - at);
    const std::size_t got =
        filter.Process(re.data() + at, im.data() + at, n, outRe.data(), outIm.data());
    for (std::size_t k = 0; k < got; ++k) y.emplace_back(outRe[k], outIm[k]);
    at += n;
  }
  return y;
}

TEST(DspFilter, BlockFiltersMatchAPlainConvolutionWhateverThePieces) {
  std::mt19937 random(7);
  std::normal_distribution<double> normal;
  std::vector<Complex> x(20000);
  for (auto& v : x) v = Complex(normal(random), normal(random));

  struct Case {
    std::span<const double> taps;
    int decimation;
  };
  for (const Case c : {Case{board::kFirstStageTaps, 5}, Case{board::kHalfbandATaps, 2},
                       Case{board::kHalfbandBTaps, 2}}) {
    const auto want = Convolve(c.taps, c.decimation, x);
    std::vector<Complex> got;
    if (c.decimation == 2) {
      board::HalfbandDecimator filter(c.taps);
      got = RunInPieces(filter, x, random);
    } else {
      board::FirDecimator filter(c.taps, c.decimation);
      got = RunInPieces(filter, x, random);
    }
    ASSERT_EQ(got.size(), want.size()) << c.taps.size();
    for (std::size_t k = 0; k < want.size(); ++k) {
      ASSERT_NEAR(std::abs(got[k] - want[k]), 0.0, 1e-12) << c.taps.size() << " at " << k;
    }
  }
}

TEST(DspFilter, HalfbandRefusesTapsWithoutItsShape) {
  std::vector<double> taps(board::kHalfbandATaps.begin(), board::kHalfbandATaps.end());
  taps[1] = 0.01;  // an odd offset that must be zero
  EXPECT_THROW(board::HalfbandDecimator{taps}, std::invalid_argument);
  taps = {0.25, 0.5, 0.25, 0.0};
  EXPECT_THROW(board::HalfbandDecimator{taps}, std::invalid_argument);
}

TEST(DspFilter, FrontEndEmitsOneSampleEveryDecimationInputs) {
  for (int code : {0, 2, 5}) {
    board::FrontEnd frontEnd;
    frontEnd.SetScanWidthCode(code);
    ASSERT_EQ(frontEnd.Decimation(), 80 << code);
    std::vector<board::SampleWords> out;
    const double x = 0.5;
    for (int n = 1; n <= 3 * frontEnd.Decimation(); ++n) {
      const int due = frontEnd.InputsToNextOutput();
      const std::size_t before = out.size();
      frontEnd.Process(&x, 1, out);
      EXPECT_EQ(out.size() - before, due == 1 ? 1u : 0u) << "code " << code << " input " << n;
      EXPECT_EQ(n % frontEnd.Decimation() == 0, due == 1);
    }
  }
}

// A tone just above the oscillator comes out as a slow rotation whose phase tells the time its
// input had: output k carries the input of OutputDelay before the end of its period, (k + 1)
// periods after the first input. The chain's filters are symmetric, so that holds at every
// frequency of the band.
TEST(DspFilter, EachOutputCarriesTheInputOfItsPeriodsEndLessTheOutputDelay) {
  constexpr std::uint32_t kStep = 1u << 21;  // the oscillator at 1000 Hz exactly
  for (int code : {0, 2, 5}) {
    board::FrontEnd frontEnd;
    frontEnd.SetPhaseStep(kStep);
    frontEnd.SetScanWidthCode(code);
    const double rate = board::kInputRate / frontEnd.Decimation();
    const double offset = 0.3 * rate;  // [Hz] in the flat band
    const double seconds = 3.0 * board::FilterSpan(code) + 256.0 / rate;
    std::vector<double> input(static_cast<std::size_t>(seconds * board::kInputRate));
    for (std::size_t i = 0; i < input.size(); ++i)
      input[i] = 0.5 * std::cos(2.0 * std::numbers::pi * (1000.0 + offset) *
                                static_cast<double>(i) / board::kInputRate);
    std::vector<board::SampleWords> out;
    frontEnd.Process(input.data(), input.size(), out);
    double worst = 0.0;  // [s]
    for (std::size_t k = static_cast<std::size_t>(2.0 * board::FilterSpan(code) * rate);
         k < out.size(); ++k) {
      const double expected = static_cast<double>(k + 1) / rate - board::OutputDelay(code);
      const double phase = std::arg(Complex(out[k].I, out[k].Q)) -
                           2.0 * std::numbers::pi * offset * expected;
      const double error = std::remainder(phase, 2.0 * std::numbers::pi) /
                           (2.0 * std::numbers::pi * offset);
      worst = std::max(worst, std::fabs(error));
    }
    // The words' rounding alone: 1 part in 2^18 of a turn's time.
    EXPECT_LT(worst, 2e-6) << "code " << code;
  }
}

}  // namespace
