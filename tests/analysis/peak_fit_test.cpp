// The exact fit on the tick's samples: tones between the bins, moving carriers, a second
// carrier close by, the floor beside a strong tone, and a weak carrier followed through a fade.

#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <complex>
#include <functional>
#include <numbers>
#include <random>
#include <utility>
#include <vector>

#include "carrier_search.h"
#include "display_index.h"
#include "peak_estimate.h"
#include "peak_tracker.h"
#include "spectrum.h"

namespace analysis {
namespace {

constexpr double kCentre = 1000.0;  // [Hz]
constexpr double kRate = 100.0;     // [Hz]
constexpr double kBinHz = kRate / kBins;
constexpr double kMiddle = (kBins - 1) / 2.0;  // [sample] the block's centre
using Ring = std::array<std::int32_t, kBins>;
using Phase = std::function<double(int)>;  // [rad] of sample n, 0 the oldest

// A tick's spectrum and block, from integer samples of unit phasors of `amplitude` at phi(n)
// plus, when `noise` is given, complex white noise of `sigma` per component.
struct Tick {
  Spectrum spectrum;
  SampleBlock Block() const { return {spectrum.SamplesRe(), spectrum.SamplesIm()}; }
  const TBinArray& Log() const { return spectrum.BlockIm(); }
};

void Fill(Tick& tick, const Ring& i, const Ring& q, unsigned oldest = 0) {
  tick.spectrum.LoadBlock(i, q, oldest);
  tick.spectrum.ComputeSpectrum();
}

void MakeTick(Tick& tick, double amplitude, const Phase& phi, std::mt19937_64* noise = nullptr,
              double sigma = 0.0, double amplitude2 = 0.0, double offset2 = 0.0) {
  Ring i{}, q{};
  std::normal_distribution<double> gauss(0.0, sigma > 0.0 ? sigma : 1.0);
  for (int n = 0; n < kBins; ++n) {
    std::complex<double> z = std::polar(amplitude, phi(n)) +
                             std::polar(amplitude2, 2.0 * std::numbers::pi * offset2 * n / kBins);
    if (noise) z += std::complex<double>(gauss(*noise), gauss(*noise));
    i[n] = static_cast<std::int32_t>(std::lround(z.real()));
    q[n] = static_cast<std::int32_t>(std::lround(z.imag()));
  }
  Fill(tick, i, q);
}

Phase Steady(double offset) {
  return [offset](int n) { return 2.0 * std::numbers::pi * offset * n / kBins + 0.7; };
}

double ErrorBins(const PeakEstimate& e, double truth) {
  return (e.PeakFreq - kCentre) / kBinHz - truth;
}

struct ToneCase {
  const char* name;
  double offset;  // [bin] from the centre frequency
};
inline void PrintTo(const ToneCase& c, std::ostream* os) {
  *os << c.name;
}

class ExactTone : public ::testing::TestWithParam<ToneCase> {};

// A clean tone anywhere between two bins: the fit is on it to well under a millionth of a bin
// (the windowed fit was 1e-3 at best), and its level is the on-bin level, with no scalloping.
TEST_P(ExactTone, FrequencyAndLevelAreTheTones) {
  Tick tick;
  MakeTick(tick, 320000.0, Steady(GetParam().offset));
  const PeakEstimate e = MeasurePeak(tick.Log(), tick.Block(), kCentre, kRate);
  EXPECT_TRUE(e.Exact);
  EXPECT_NEAR(ErrorBins(e, GetParam().offset), 0.0, 1e-6);
  // An on-bin tone of amplitude A reads 20 log10(A / 32) - 40 dB.
  EXPECT_NEAR(e.PeakLevel, 20.0 * std::log10(320000.0 / 32.0) - 40.0, 1e-3);
  EXPECT_NEAR(e.Snr, e.PeakLevel - e.NoiseLevel, 1e-9);
}

INSTANTIATE_TEST_SUITE_P(Tones, ExactTone,
                         ::testing::Values(ToneCase{"OnBin", 20.0}, ToneCase{"Quarter", 20.25},
                                           ToneCase{"Half", -30.5}, ToneCase{"NearCentre", 0.1},
                                           ToneCase{"LowEdge", -101.8},
                                           ToneCase{"HighEdge", 101.7}),
                         [](const auto& info) { return std::string(info.param.name); });

// |transform|² of the block at f bins, summed plainly, and where it is largest near `around`:
// the reference a moving carrier's fit is held to.
double BlockMaximum(const SampleBlock& b, double around) {
  auto power = [&](double f) {
    std::complex<double> sum;
    for (int n = 0; n < kBins; ++n)
      sum += std::complex<double>(b.Re[n], b.Im[n]) *
             std::polar(1.0, -2.0 * std::numbers::pi * f * n / kBins);
    return std::norm(sum);
  };
  double lo = around - 0.5, hi = around + 0.5;
  while (hi - lo > 1e-10) {
    const double a = hi - 0.618034 * (hi - lo), c = lo + 0.618034 * (hi - lo);
    if (power(a) < power(c))
      lo = a;
    else
      hi = c;
  }
  return 0.5 * (lo + hi);
}

TEST(ExactFit, AChirpIsMeasuredAtTheFrequencyOfTheBlocksCentre) {
  // 0.07 .. 0.67 bin per window: the windowed fit's sawtooth reached 1.7e-3 bin.
  for (double rate : {0.07, 0.42, 0.67}) {
    for (double centre : {20.0, 20.25, 20.5}) {
      Tick tick;
      MakeTick(tick, 100000.0, [&](int n) {
        const double m = n - kMiddle;
        return 2.0 * std::numbers::pi / kBins * (centre * m + rate * m * m / (2.0 * kBins));
      });
      const PeakEstimate e = MeasurePeak(tick.Log(), tick.Block(), kCentre, kRate);
      EXPECT_NEAR(ErrorBins(e, centre), 0.0, 1e-5) << rate << " bin/window at " << centre;
    }
  }
}

TEST(ExactFit, ASwingIsMeasuredAtItsTransformsMaximum) {
  // The demo's Doppler swing, ±1 Hz over 180 s (±2.56 bin over 18000 samples), over a period.
  const double amp = 1.0 / kBinHz, period = 180.0 * kRate;
  for (int s = 0; s < 8; ++s) {
    const double n0 = period * s / 8;
    Tick tick;
    MakeTick(tick, 100000.0, [&](int n) {
      return 2.0 * std::numbers::pi / kBins *
             (20.0 * n - amp * period / (2.0 * std::numbers::pi) *
                             std::cos(2.0 * std::numbers::pi * (n + n0) / period));
    });
    const PeakEstimate e = MeasurePeak(tick.Log(), tick.Block(), kCentre, kRate);
    const double truth = BlockMaximum(tick.Block(), (e.PeakFreq - kCentre) / kBinHz);
    EXPECT_NEAR(ErrorBins(e, truth), 0.0, 1e-5) << s;
  }
}

TEST(ExactFit, GivesWayToTheWindowedFitBesideAnotherCarrier) {
  // A carrier 20 dB down 6 bins away would move the unwindowed maximum by ~5e-3 bin; the
  // window's sidelobes there are 2e-3 of the tone's.
  Tick tick;
  MakeTick(tick, 100000.0, Steady(20.3), nullptr, 0.0, 10000.0, 26.0);
  const PeakEstimate near = MeasurePeak(tick.Log(), tick.Block(), kCentre, kRate);
  EXPECT_FALSE(near.Exact);
  EXPECT_NEAR(ErrorBins(near, 20.3), 0.0, 2e-3);
  // 60 dB down and 60 bins away it moves it by under 1e-5 bin: the exact fit stays.
  MakeTick(tick, 100000.0, Steady(20.3), nullptr, 0.0, 100.0, 80.0);
  const PeakEstimate far = MeasurePeak(tick.Log(), tick.Block(), kCentre, kRate);
  EXPECT_TRUE(far.Exact);
  EXPECT_NEAR(ErrorBins(far, 20.3), 0.0, 1e-5);
}

TEST(NoiseFloor, AStrongToneHalfwayBetweenBinsLeavesItWhereTheNoiseAloneHasIt) {
  // 80 and 100 dB in the bin (noise of 100 per component: 1.92e6 in a bin), half a bin off:
  // the sidelobes lift bins a dozen and more away. Over many ticks the floor beside the tone
  // matches the floor of the same noise alone within 0.1 dB.
  for (double amplitude : {1.08e5, 1.08e6}) {
    std::mt19937_64 rng(5);
    constexpr double kSigma = 100.0;
    double sum = 0.0;
    constexpr int kTicks = 200;
    for (int t = 0; t < kTicks; ++t) {
      const auto seed = rng();
      std::mt19937_64 a(seed), b(seed);
      Tick with, without;
      MakeTick(with, amplitude, Steady(20.5), &a, kSigma);
      MakeTick(without, 0.0, Steady(20.5), &b, kSigma);
      sum += EstimatePeak(with.Log(), kCentre, kRate).NoiseLevel -
             EstimatePeak(without.Log(), kCentre, kRate).NoiseLevel;
    }
    EXPECT_NEAR(sum / kTicks, 0.0, 0.1) << amplitude;
  }
}

// The search of the newest samples: over noise alone its statistic has mean 1 (its threshold
// then fixes how often noise reaches it); a carrier that fills only the newest part of the
// window shows there over about that many samples, near its place and on the whole display,
// far above what the whole window's transform gives it.
TEST(CarrierSearch, FindsACarrierInTheNewestSamplesWithANoiseScaleOfOne) {
  constexpr double kSigma = 1000.0;  // per component
  std::mt19937_64 rng(3);
  CarrierSearch search;
  double sum = 0.0;
  constexpr int kTicks = 400;
  for (int t = 0; t < kTicks; ++t) {
    Tick tick;
    MakeTick(tick, 0.0, Steady(0.0), &rng, kSigma);
    const double noise = SampleNoise(EstimatePeakAt(tick.Log(), 40, kCentre, kRate).NoiseLevel);
    sum += RecentPower(tick.Block(), -61.3 + 0.01 * t, kBins, noise);
  }
  EXPECT_NEAR(sum / kTicks, 1.0, 0.15);
  // 20 dB in the bin over a whole window; here only in the newest 64, 128 or 192 samples.
  const double amplitude = kSigma * std::sqrt(2.0 * 100.0 * 96.0 / 16384.0);
  for (const int newest : {64, 128, 192}) {
    SCOPED_TRACE(newest);
    Tick tick;
    const Phase phi = Steady(30.4);
    Ring i{}, q{};
    std::normal_distribution<double> gauss(0.0, kSigma);
    for (int n = 0; n < kBins; ++n) {
      const std::complex<double> z = (n >= kBins - newest ? std::polar(amplitude, phi(n)) : 0.0) +
                                     std::complex<double>(gauss(rng), gauss(rng));
      i[n] = static_cast<std::int32_t>(std::lround(z.real()));
      q[n] = static_cast<std::int32_t>(std::lround(z.imag()));
    }
    Fill(tick, i, q);
    const double noise = SampleNoise(EstimatePeakAt(tick.Log(), 40, kCentre, kRate).NoiseLevel);
    const NearHit near = search.Near(tick.Block(), 30.0, noise);
    const SearchHit far = search.Far(tick.Block(), noise);
    // Its statistic over the newest `newest` samples: 100 per window's worth, plus the noise's 1.
    const double expected = 1.0 + 100.0 * newest / kBins;
    for (const SearchHit& hit : {static_cast<const SearchHit&>(near), far}) {
      // Within half its main lobe over the samples it fills.
      EXPECT_NEAR(hit.Bin, 30.4, 0.5 * kBins / newest);
      EXPECT_GE(hit.Power, expected / 3.0);
      EXPECT_GT(hit.Power, RecentPower(tick.Block(), 30.4, kBins, noise));
    }
  }
}

// Each search gives the strongest statistic over its own grid, at the right place and length:
// the near one a bin either side of its place on quarter bins, over the newest quarter, half,
// three quarters and whole window; the whole display's over the newest half on whole bins,
// three quarters on half bins and the whole window on quarter bins. Checked against the
// statistic summed at every point of the grid, on noise alone and on carriers that fill the
// newest samples only.
TEST(CarrierSearch, EachSearchGivesTheStrongestStatisticOfItsGrid) {
  constexpr double kSigma = 1000.0;
  struct Case {
    int newest;     // [sample] the carrier fills the newest samples only (0: noise alone)
    double bin;     // [bin] where it is
    double place;   // [bin] where the near search looks
  };
  std::mt19937_64 rng(5);
  CarrierSearch search;
  for (const Case c : {Case{0, 0.0, 12.3}, Case{64, -40.6, -40.1}, Case{128, 7.25, 7.0},
                       Case{192, 88.4, 88.9}, Case{256, -101.7, -101.2}}) {
    SCOPED_TRACE(c.newest);
    Ring i{}, q{};
    std::normal_distribution<double> gauss(0.0, kSigma);
    for (int n = 0; n < kBins; ++n) {
      const double phase = 2.0 * std::numbers::pi * c.bin * n / kBins;
      const std::complex<double> z =
          (n >= kBins - c.newest ? std::polar(3.0 * kSigma, phase) : 0.0) +
          std::complex<double>(gauss(rng), gauss(rng));
      i[n] = static_cast<std::int32_t>(std::lround(z.real()));
      q[n] = static_cast<std::int32_t>(std::lround(z.imag()));
    }
    Tick tick;
    Fill(tick, i, q);
    const double noise = SampleNoise(EstimatePeakAt(tick.Log(), 40, kCentre, kRate).NoiseLevel);
    // The strongest statistic at these lengths and places.
    auto strongest = [&](const std::vector<std::pair<int, std::vector<double>>>& grid) {
      SearchHit best;
      for (const auto& [length, bins] : grid)
        for (const double bin : bins) {
          const double z = RecentPower(tick.Block(), bin, length, noise);
          if (z > best.Power) best = {length, bin, z};
        }
      return best;
    };
    auto expectSame = [](const SearchHit& got, const SearchHit& want) {
      EXPECT_EQ(got.Length, want.Length);
      EXPECT_NEAR(got.Bin, want.Bin, 1e-12);
      EXPECT_NEAR(got.Power, want.Power, 1e-9 * want.Power);
    };
    std::vector<double> nearBins;
    for (int g = -4; g <= 4; ++g) nearBins.push_back(c.place + g / 4.0);
    const NearHit near = search.Near(tick.Block(), c.place, noise);
    std::vector<std::pair<int, std::vector<double>>> nearGrid;
    for (std::size_t k = 0; k < kNearLengths.size(); ++k) {
      nearGrid.push_back({kNearLengths[k], nearBins});
      EXPECT_NEAR(near.ByLength[k], strongest({{kNearLengths[k], nearBins}}).Power,
                  1e-9 * near.ByLength[k]);
    }
    expectSame(near, strongest(nearGrid));
    // The display: bins -102 .. +102 from the centre.
    auto displayed = [](double step) {
      std::vector<double> bins;
      for (double b = -kCentreIndex; b < kDisplayBins - kCentreIndex; b += step) bins.push_back(b);
      return bins;
    };
    expectSame(search.Far(tick.Block(), noise),
               strongest({{kBins / 2, displayed(1.0)},
                          {3 * kBins / 4, displayed(0.5)},
                          {kBins, displayed(0.25)}}));
  }
}

// A 10 dB carrier (in the bin) on a stream that slides as the live rings do: each tick
// pushes its samples of the tone (when there) and complex white noise into the ring.
struct WeakStream {
  static constexpr double kAmplitude = 100000.0;
  explicit WeakStream(std::uint64_t seed)
      : rng(seed), gauss(0.0, kAmplitude / std::sqrt(2.0 * 10.0 * 96.0 / 16384.0)) {}
  // `count` samples of a tone `bins` from the centre (amplitude 0: noise alone).
  void Push(int count, double bins, double amplitude) {
    for (int k = 0; k < count; ++k) {
      phase += 2.0 * std::numbers::pi * bins / kBins;
      i[index] = static_cast<std::int32_t>(std::lround(amplitude * std::cos(phase) + gauss(rng)));
      q[index] = static_cast<std::int32_t>(std::lround(amplitude * std::sin(phase) + gauss(rng)));
      index = (index + 1) % kBins;
    }
  }
  std::mt19937_64 rng;
  std::normal_distribution<double> gauss;
  Ring i{}, q{};
  unsigned index = 0;
  double phase = 0.0;
};

// A weak carrier (10 dB in the bin) on a stream that slides as the rings do at 80 and at
// 10 Hz (125 and 16 samples a tick): while it is there its valid rows are never a noise bin's;
// gone for 100 ticks it gives no valid row once the window holds none of it, and is measured
// again at its place about as soon as it has filled the window; moved 30 bins away it is found
// there. At 10 Hz successive windows share 94 %
// of their samples, so a noise bin that stands out stays for many ticks.
TEST(PeakTracker, FollowsAWeakCarrierThroughAFadeAndFindsItWhenItMoves) {
  const double bound = 0.1006;  // [bin] the Cramér–Rao bound's std at 10 dB
  struct Case {
    int perTick;         // [sample]
    double rate;         // [Hz]
    int back;            // ticks after the return by which its place must be measured again
    int found;           // ticks after the jump by which the new place must be measured
  };
  // A window is 2 ticks at 80 Hz, 16 at 10 Hz; the newest samples show a carrier that has
  // filled only part of it (this stream's 10 Hz carrier is weak for a while after both events).
  for (const Case c : {Case{125, 100.0, 1, 2}, Case{16, 12.5, 26, 24}}) {
    SCOPED_TRACE(c.rate);
    const int window = (kBins + c.perTick - 1) / c.perTick + 1;  // ticks to refill
    WeakStream stream(9);
    PeakTracker tracker;
    int outliers = 0, rows = 0, valid = 0;
    int foundAfterFade = -1, foundAfterJump = -1;
    for (int t = 0; t < 1200; ++t) {
      const double truth = t < 800 ? 20.3 : 50.3;
      const bool present = t < 300 || t >= 400;
      stream.Push(c.perTick, truth, present ? WeakStream::kAmplitude : 0.0);
      if ((t + 1) * c.perTick < kBins) continue;
      Tick tick;
      Fill(tick, stream.i, stream.q, stream.index);
      const PeakEstimate e = tracker.Measure(tick.Log(), tick.Block(), kCentre, c.rate);
      const double bin = c.rate / kBins;
      const bool good = std::abs((e.PeakFreq - kCentre) / bin - truth) <= 5.0 * bound;
      const bool gone = t >= 300 + window && t < 400;
      const bool settled = (t >= window && t < 300) || (t >= 400 + window && t < 800) ||
                           t >= 800 + window;
      if (gone && e.Measured) ++outliers;  // a measurement of nothing
      if (settled) {
        ++rows;
        valid += e.Measured;
        outliers += e.Measured && !good;
      }
      if (t >= 400 && foundAfterFade < 0 && e.Measured && good) foundAfterFade = t - 400;
      if (t >= 800 && foundAfterJump < 0 && e.Measured && good) foundAfterJump = t - 800;
      if (t == 600) {
        EXPECT_TRUE(e.Tracked && e.Measured) << "back at its place after the fade";
      }
      if (t == 1150) {
        EXPECT_TRUE(e.Tracked && e.Measured) << "followed at its new place";
      }
    }
    EXPECT_EQ(outliers, 0) << "of " << valid << " valid rows";
    EXPECT_GE(valid, rows * 9 / 10) << "of " << rows << " settled rows";
    EXPECT_GE(foundAfterFade, 0);
    EXPECT_LE(foundAfterFade, c.back) << "ticks; a window is " << window << " ticks";
    EXPECT_GE(foundAfterJump, 0);
    EXPECT_LE(foundAfterJump, c.found) << "ticks; a window is " << window << " ticks";
  }
}

// Noise alone for well over an hour, on a stream that slides as the rings do at 80 and 10 Hz:
// from the start, and after a weak carrier held for a while and went, its place left behind.
// Every look at the noise is a chance of taking a patch of it for a carrier; over so many
// looks hardly any row may be a measurement (a tracker that keeps its lax thresholds for a
// carrier lost lately, or follows what it took around the display, writes dozens).
TEST(PeakTracker, WritesHardlyAnyMeasurementInAStretchOfNoiseAlone) {
  struct Case {
    int perTick;       // [sample]
    double rate;       // [Hz]
    int carrierTicks;  // a 10 dB carrier before the noise alone
  };
  constexpr int kTicks = 4000;
  for (const Case c : {Case{125, 100.0, 0}, Case{16, 12.5, 0}, Case{125, 100.0, 300}}) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, carrier for " << c.carrierTicks);
    const int window = (kBins + c.perTick - 1) / c.perTick + 1;  // ticks to empty of it
    WeakStream stream(5);
    PeakTracker tracker;
    int valid = 0, carried = 0;
    for (int t = 0; t < c.carrierTicks + kTicks; ++t) {
      stream.Push(c.perTick, 20.3, t < c.carrierTicks ? WeakStream::kAmplitude : 0.0);
      if ((t + 1) * c.perTick < kBins) continue;
      Tick tick;
      Fill(tick, stream.i, stream.q, stream.index);
      const PeakEstimate e = tracker.Measure(tick.Log(), tick.Block(), kCentre, c.rate);
      if (t < c.carrierTicks) carried += e.Measured;
      else if (t >= c.carrierTicks + window) valid += e.Measured;
    }
    EXPECT_GE(carried, c.carrierTicks / 2) << "the carrier itself is measured";
    EXPECT_LE(valid, 8) << "valid rows in " << kTicks << " ticks of noise alone";
  }
}

// A Doppler swing (±1 Hz over 180 s) followed on a sliding stream: within a window its
// frequency bends, which puts the transform's maximum up to 5e-4 bin (80 Hz) and 3e-2 bin
// (20 Hz) off the frequency at the window's centre; the tracker takes the bend off, from the
// first row on (the swing starts where it bends most, before there are past rows to fit).
TEST(PeakTracker, RowsOfASwingSitOnTheFrequencyAtTheirWindowsCentre) {
  constexpr double kAmplitude = 100000.0;
  struct Case {
    double rate;  // [Hz]
    int perTick;  // [sample]
  };
  for (const Case c : {Case{100.0, 125}, Case{25.0, 31}}) {
    SCOPED_TRACE(c.rate);
    const double bin = c.rate / kBins;
    const double swing = 1.0 / bin;       // [bin]
    const double period = 180.0 * c.rate;  // [sample]
    Ring i{}, q{};
    unsigned index = 0;
    long sample = 0;
    PeakTracker tracker;
    double sum2 = 0.0;
    int rows = 0;
    for (int t = 0; t < 300; ++t) {
      for (int k = 0; k < c.perTick + (t % 4 == 0); ++k, ++sample) {
        const double n = static_cast<double>(sample) + period / 4.0;
        const double a = 2.0 * std::numbers::pi / kBins *
                         (20.0 * n - swing * period / (2.0 * std::numbers::pi) *
                                         std::cos(2.0 * std::numbers::pi * n / period));
        i[index] = static_cast<std::int32_t>(std::lround(kAmplitude * std::cos(a)));
        q[index] = static_cast<std::int32_t>(std::lround(kAmplitude * std::sin(a)));
        index = (index + 1) % kBins;
      }
      // The front ends feed the tracker windows full of fresh samples only.
      if (sample < kBins) continue;
      Tick tick;
      Fill(tick, i, q, index);
      const PeakEstimate e = tracker.Measure(tick.Log(), tick.Block(), kCentre, c.rate);
      EXPECT_TRUE(e.Measured) << "tick " << t;
      const double centre = static_cast<double>(sample) - kBins + kMiddle;
      const double truth =
          20.0 + swing * std::sin(2.0 * std::numbers::pi * (centre + period / 4.0) / period);
      const double error = (e.PeakFreq - kCentre) / bin - truth;
      sum2 += error * error;
      ++rows;
      EXPECT_LE(std::abs(error), 8e-5) << "tick " << t;
    }
    EXPECT_LE(std::sqrt(sum2 / rows), 5e-5) << "RMS [bin] over " << rows << " rows";
  }
}

// A steady tone in noise, followed on a sliding stream at a narrow and a wide scan width: its
// rows are its blocks' own exact fits, the noise in the last rows never taken for a bend.
TEST(PeakTracker, RowsOfASteadyToneInNoiseAreNotMovedForABend) {
  constexpr double kAmplitude = 10000.0;
  struct Case {
    double rate;    // [Hz]
    double perTick; // [sample]
    double snr;     // [dB in the bin]
  };
  for (const Case c : {Case{3.125, 3.90625, 20.0}, Case{3.125, 3.90625, 40.0},
                       Case{25.0, 31.25, 30.0}, Case{100.0, 125.0, 60.0}}) {
    SCOPED_TRACE(c.rate);
    SCOPED_TRACE(c.snr);
    // The samples' SNR is the bin's less the Hann window's 10·log10(256 / 1.5).
    const double sigma = kAmplitude / std::sqrt(2.0 * std::pow(10.0, c.snr / 10.0) * 1.5 / kBins);
    std::mt19937_64 noise(7);
    std::normal_distribution<double> gauss(0.0, sigma);
    Ring i{}, q{};
    unsigned index = 0;
    long sample = 0;
    PeakTracker tracker;
    int moved = 0, rows = 0;
    for (int t = 0; t < 1500; ++t) {
      for (const long until = std::lround((t + 1) * c.perTick); sample < until; ++sample) {
        const double a = 2.0 * std::numbers::pi * 20.3 * sample / kBins;
        i[index] = static_cast<std::int32_t>(std::lround(kAmplitude * std::cos(a) + gauss(noise)));
        q[index] = static_cast<std::int32_t>(std::lround(kAmplitude * std::sin(a) + gauss(noise)));
        index = (index + 1) % kBins;
      }
      if (sample < kBins) continue;
      Tick tick;
      Fill(tick, i, q, index);
      const PeakEstimate e = tracker.Measure(tick.Log(), tick.Block(), kCentre, c.rate);
      const PeakEstimate own = MeasurePeak(tick.Log(), tick.Block(), kCentre, c.rate);
      if (!e.Measured) continue;
      ++rows;
      if (std::abs(e.PeakFreq - own.PeakFreq) > 1e-9 * c.rate / kBins) ++moved;
    }
    EXPECT_GE(rows, 1400);
    EXPECT_EQ(moved, 0) << "of " << rows << " rows";
  }
}

}  // namespace
}  // namespace analysis
