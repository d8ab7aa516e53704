// How well the peak estimate measures: its bias on a clean tone swept across a bin, its
// scatter in white noise against the Cramér–Rao bound, and the simulated board's demo carrier
// logged for ten virtual minutes against its known frequency law. Prints the figures; exits
// with 1 when a goal is missed.

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "clock.h"
#include "dsp_program.h"
#include "front_end.h"
#include "carrier_search.h"
#include "peak_estimate.h"
#include "peak_log.h"
#include "peak_row.h"
#include "peak_tracker.h"
#include "window_freshness.h"
#include "window_time.h"
#include "program_factory.h"
#include "sample_stream.h"
#include "simulated_board.h"
#include "spectrum.h"
#include "synthetic_sources.h"

namespace {

using analysis::kBins;
using Ring = std::array<std::int32_t, kBins>;

constexpr double kCentre = 1000.0;  // [Hz] the start-up centre frequency
constexpr double kBiasGoal = 1e-6;    // [bin]
constexpr double kBoundGoal = 1.2;    // times the bound's standard deviation
constexpr double kMovingGoal = 1e-4;  // [bin] systematic error on a moving carrier
constexpr int kSweepSteps = 20;
constexpr int kNoiseTicks = 1000;
constexpr double kOutlier = 1.5;        // [bin] an error beyond the tone's main lobe
constexpr double kTickSeconds = 1.25;   // [s]
constexpr double kDemoSeconds = 600.0;  // [s] logged
constexpr double kDemoWarmUp = 120.0;   // [s] before the logged minutes

double RateOfCode(int code) {
  return board::kInputRate / (board::kBaseDecimation << code);
}

// The tick's estimate: the exact fit on the block at the strongest bin.
analysis::PeakEstimate Measure(const Ring& i, const Ring& q, double rate) {
  analysis::Spectrum spectrum;
  spectrum.LoadBlock(i, q, 0);
  const analysis::SampleBlock block{spectrum.SamplesRe(), spectrum.SamplesIm()};
  spectrum.ComputeSpectrum();
  return analysis::MeasurePeak(spectrum.BlockIm(), block, kCentre, rate);
}

// The windowed fit alone, for comparison.
analysis::PeakEstimate MeasureWindowed(const Ring& i, const Ring& q, double rate) {
  analysis::Spectrum spectrum;
  spectrum.LoadBlock(i, q, 0);
  spectrum.ComputeSpectrum();
  return analysis::EstimatePeak(spectrum.BlockIm(), kCentre, rate);
}

// --- bias: a clean tone through the board's signal path, swept across the bin +5 .. +6

// The last 256 samples the board's front end makes of a real tone at `frequency`, after its
// filters have settled.
void FrontEndBlock(int code, double frequency, Ring& i, Ring& q) {
  board::FrontEnd fe;
  fe.SetPhaseStep(board::kStartPhaseStep);
  fe.SetScanWidthCode(code);
  board::ToneSource tone(frequency, -20.0);
  constexpr int kSettle = 64;  // output samples
  std::vector<board::SampleWords> out;
  std::vector<double> in(4096);
  while (out.size() < static_cast<std::size_t>(kSettle + kBins)) {
    tone.Read(in.data(), in.size());
    fe.Process(in.data(), in.size(), out);
  }
  const std::size_t first = out.size() - kBins;
  for (int n = 0; n < kBins; ++n) {
    i[n] = out[first + n].I;
    q[n] = out[first + n].Q;
  }
}

// A complex tone written straight into the rings: the estimator alone.
void SyntheticBlock(double offset, double amplitude, double phase, Ring& i, Ring& q) {
  for (int n = 0; n < kBins; ++n) {
    const double angle = 2.0 * std::numbers::pi * offset * n / kBins + phase;
    i[n] = static_cast<std::int32_t>(std::lround(amplitude * std::cos(angle)));
    q[n] = static_cast<std::int32_t>(std::lround(amplitude * std::sin(angle)));
  }
}

bool Bias() {
  std::printf("1. Bias: a noiseless tone swept across one bin (+5 .. +6 bins) in %d steps\n",
              kSweepSteps);
  bool met = true;
  for (int code : {0, 5}) {
    const double rate = RateOfCode(code);
    const double bin = rate / kBins;
    double worstBoard = 0.0;
    double worstBare = 0.0;
    for (int s = 0; s < kSweepSteps; ++s) {
      const double offset = 5.0 + static_cast<double>(s) / kSweepSteps;  // [bin]
      Ring i{}, q{};
      FrontEndBlock(code, kCentre + offset * bin, i, q);
      const double errBoard = (Measure(i, q, rate).PeakFreq - kCentre) / bin - offset;
      SyntheticBlock(offset, 1e5, 0.3, i, q);
      const double errBare = (Measure(i, q, rate).PeakFreq - kCentre) / bin - offset;
      worstBoard = std::max(worstBoard, std::abs(errBoard));
      worstBare = std::max(worstBare, std::abs(errBare));
    }
    std::printf(
        "   code %d (%.4g Hz a bin): worst |error| %.2e bin through the board's filters, "
        "%.2e bin on exact samples\n",
        code, bin, worstBoard, worstBare);
    met = met && worstBoard <= kBiasGoal && worstBare <= kBiasGoal;
  }
  std::printf("   goal <= %.0e bin: %s\n\n", kBiasGoal, met ? "met" : "MISSED");
  return met;
}

// --- noise: a tone in complex white noise, against the Cramér–Rao bound

// The window's sums turn an SNR in the bin into the samples' SNR: A² / complex noise power.
double SampleSnr(double binSnrDb) {
  double sumW = 0.0;
  double sumW2 = 0.0;
  for (int n = 0; n < kBins; ++n) {
    const double w = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * n / kBins));
    sumW += w;
    sumW2 += w * w;
  }
  return std::pow(10.0, binSnrDb / 10.0) * sumW2 / (sumW * sumW);
}

// The bound's standard deviation [bin]: var(omega) >= 6 / (SNR N (N^2 - 1)) for a tone of
// unknown amplitude and phase.
double BoundBins(double binSnrDb) {
  const double N = kBins;
  return std::sqrt(6.0 / (SampleSnr(binSnrDb) * N * (N * N - 1.0))) * N / (2.0 * std::numbers::pi);
}

constexpr double kAmplitude = 1e5;  // [sample units]

// A tone `truth` bins from the centre with phase `phase` and white noise of the bin SNR.
void NoisyBlock(double truth, double phase, double binSnrDb, board::GaussianNoise& noise,
                Ring& i, Ring& q) {
  const double sigma = kAmplitude / std::sqrt(2.0 * SampleSnr(binSnrDb));  // per component
  for (int n = 0; n < kBins; ++n) {
    const double angle = 2.0 * std::numbers::pi * truth * n / kBins + phase;
    i[n] = static_cast<std::int32_t>(std::lround(kAmplitude * std::cos(angle) + sigma * noise.Next()));
    q[n] = static_cast<std::int32_t>(std::lround(kAmplitude * std::sin(angle) + sigma * noise.Next()));
  }
}

// peak_hz as the CSV prints it, read back: what a spreadsheet sees.
double PrintedPeak(const analysis::PeakEstimate& e, double rate) {
  const std::string line = peaklog::PeakLine(peaklog::MakePeakRow(0, 0, kCentre, rate, e));
  std::stringstream fields(line);
  std::string f;
  for (int c = 0; c <= 3; ++c) std::getline(fields, f, ',');
  return std::stod(f);
}

struct Scatter {
  double sum = 0.0, sum2 = 0.0;
  int n = 0, outliers = 0;
  void Add(double err, double limit) {
    if (std::abs(err) > limit) ++outliers;
    sum += err;
    sum2 += err * err;
    ++n;
  }
  double Mean() const { return n ? sum / n : 0.0; }
  double Sd() const { return n ? std::sqrt(std::max(0.0, sum2 / n - Mean() * Mean())) : 0.0; }
};

bool Noise() {
  constexpr std::array<double, 6> kSnrs = {10.0, 20.0, 30.0, 40.0, 50.0, 60.0};
  constexpr std::array<double, 3> kOffsets = {0.0, 0.25, 0.5};
  std::printf(
      "2. Noise: std of peak_hz as printed in the CSV over %d ticks each, tone at bin +20 + "
      "offset, over the bound's std; goal <= %.1f from 20 to 60 dB\n",
      kNoiseTicks, kBoundGoal);
  std::printf("   %8s %7s", "SNR [dB]", "offset");
  for (int code = 0; code <= 5; ++code) std::printf(" %7.4g Hz", board::kInputRate / 100.0 * 100.0 / (board::kBaseDecimation << code) * 0.8);
  std::printf(" %9s %9s %9s\n", "windowed", "outliers", "mean err");
  bool met = true;
  board::GaussianNoise noise(7);
  for (double snrDb : kSnrs) {
    const double bound = BoundBins(snrDb);
    for (double offset : kOffsets) {
      const double truth = 20.0 + offset;
      std::printf("   %8.0f %7.2f", snrDb, offset);
      Scatter windowedScatter;
      Scatter first;
      for (int code = 0; code <= 5; ++code) {
        const double rate = RateOfCode(code);
        const double bin = rate / kBins;
        Scatter exact;
        for (int t = 0; t < kNoiseTicks; ++t) {
          Ring i{}, q{};
          NoisyBlock(truth, 2.0 * std::numbers::pi * (t * 0.6180339887498949), snrDb, noise, i, q);
          const auto e = Measure(i, q, rate);
          exact.Add((PrintedPeak(e, rate) - kCentre) / bin - truth, kOutlier);
          if (code == 0) {
            const auto w = MeasureWindowed(i, q, rate);
            windowedScatter.Add((w.PeakFreq - kCentre) / bin - truth, kOutlier);
          }
        }
        if (code == 0) first = exact;
        const double ratio = exact.Sd() / bound;
        std::printf(" %10.3f", ratio);
        if (snrDb >= 20.0 && ratio > kBoundGoal) met = false;
      }
      std::printf(" %9.3f %8.1f%% %9.1e\n", windowedScatter.Sd() / bound,
                  100.0 * first.outliers / first.n, first.Mean());
    }
  }
  std::printf(
      "   (columns by scan width: the exact fit's std / bound; 'windowed': the windowed fit's, "
      "80 Hz; outliers: ticks more than %.1f bin off, 80 Hz, whole-display search)\n",
      kOutlier);
  std::printf("   goal: %s\n\n", met ? "met" : "MISSED");
  return met;
}

// --- moving carriers: chirps and sinusoidal swings, noiseless

// A block whose phase is phi(n) [rad], n = 0 (oldest) .. 255.
template <typename Phase>
void PhaseBlock(Phase phi, Ring& i, Ring& q) {
  for (int n = 0; n < kBins; ++n) {
    const double a = phi(n);
    i[n] = static_cast<std::int32_t>(std::lround(kAmplitude * std::cos(a)));
    q[n] = static_cast<std::int32_t>(std::lround(kAmplitude * std::sin(a)));
  }
}

constexpr double kMiddle = (kBins - 1) / 2.0;  // [sample] the block's centre

bool Chirps() {
  std::printf(
      "3. Chirps: a noiseless tone whose frequency rises linearly, centre swept across bin +20 "
      "in %d steps, against the frequency at the block's centre\n",
      kSweepSteps);
  std::printf("   %16s %14s %14s %14s %14s\n", "rate [bin/win]", "exact RMS", "exact worst",
              "windowed RMS", "windowed worst");
  bool met = true;
  for (double rate : {0.07, 0.42, 0.67}) {
    Scatter exact, windowed;
    double worstE = 0.0, worstW = 0.0;
    for (int s = 0; s < kSweepSteps; ++s) {
      const double fc = 20.0 + static_cast<double>(s) / kSweepSteps;  // [bin]
      Ring i{}, q{};
      PhaseBlock(
          [&](int n) {
            const double m = n - kMiddle;
            return 2.0 * std::numbers::pi / kBins * (fc * m + rate * m * m / (2.0 * kBins)) + 0.4;
          },
          i, q);
      const double e = (Measure(i, q, 100.0).PeakFreq - kCentre) / (100.0 / kBins) - fc;
      const double w = (MeasureWindowed(i, q, 100.0).PeakFreq - kCentre) / (100.0 / kBins) - fc;
      exact.Add(e, 1e9);
      windowed.Add(w, 1e9);
      worstE = std::max(worstE, std::abs(e));
      worstW = std::max(worstW, std::abs(w));
    }
    const double rmsE = std::sqrt(exact.sum2 / exact.n);
    std::printf("   %16.2f %14.2e %14.2e %14.2e %14.2e\n", rate, rmsE, worstE,
                std::sqrt(windowed.sum2 / windowed.n), worstW);
    met = met && worstE <= kMovingGoal;
  }
  std::printf("   goal: worst <= %.0e bin: %s\n\n", kMovingGoal, met ? "met" : "MISSED");
  return met;
}

// |transform|² of the block at f bins, summed plainly: the bench's own reference.
double BlockPower(const Ring& i, const Ring& q, double f) {
  double re = 0.0, im = 0.0;
  for (int n = 0; n < kBins; ++n) {
    const double a = -2.0 * std::numbers::pi * f * n / kBins;
    const double x = (i[n] + 0.5) / 4096.0, y = (q[n] + 0.5) / 4096.0;
    re += x * std::cos(a) - y * std::sin(a);
    im += x * std::sin(a) + y * std::cos(a);
  }
  return re * re + im * im;
}

// Where the block's transform is largest within `around` ± 1.5 bin: a fine grid, then golden
// sections.
double BlockMaximum(const Ring& i, const Ring& q, double around) {
  double best = around, bestP = -1.0;
  for (int s = -1500; s <= 1500; ++s) {
    const double f = around + s * 1e-3;
    const double p = BlockPower(i, q, f);
    if (p > bestP) {
      bestP = p;
      best = f;
    }
  }
  double lo = best - 1e-3, hi = best + 1e-3;
  while (hi - lo > 1e-11) {
    const double a = hi - 0.6180339887498949 * (hi - lo), b = lo + 0.6180339887498949 * (hi - lo);
    if (BlockPower(i, q, a) < BlockPower(i, q, b)) lo = a; else hi = b;
  }
  return 0.5 * (lo + hi);
}

// The demo's Doppler swing (±1 Hz over 180 s) at 80 and 20 Hz, and a slow one (±0.1 Hz over
// 30 min) at 2.5 Hz, where the demo's would not fit the display. A bending frequency has no
// one frequency over a block; the truth is where the same noiseless block's transform is
// largest, found by the bench's own search, and "bend" says how far that lies from the
// frequency at the block's centre (the same for any measurement over 256 samples).
bool Swings() {
  std::printf(
      "4. Swings: a noiseless carrier swinging sinusoidally, the block's start stepped over a "
      "whole period in 50 steps\n");
  std::printf("   %9s %12s %12s %12s %12s %12s %16s\n", "span [Hz]", "swing", "exact RMS",
              "exact worst", "windowed RMS", "win. worst", "bend (centre)");
  struct SwingCase {
    int code;
    double swingHz, periodS;
  };
  bool met = true;
  for (const SwingCase c : {SwingCase{0, 1.0, 180.0}, SwingCase{2, 1.0, 180.0},
                            SwingCase{5, 0.1, 1800.0}}) {
    const double rate = RateOfCode(c.code);
    const double bin = rate / kBins;
    const double amp = c.swingHz / bin;   // [bin]
    const double period = c.periodS * rate;  // [sample]
    constexpr int kSteps = 50;
    Scatter exact, windowed, bend;
    double worstE = 0.0, worstW = 0.0;
    for (int s = 0; s < kSteps; ++s) {
      const double n0 = period * s / kSteps;
      const double f0 = 20.0;
      auto phi = [&](double n) {
        return 2.0 * std::numbers::pi / kBins *
               (f0 * n - amp * period / (2.0 * std::numbers::pi) *
                              std::cos(2.0 * std::numbers::pi * (n + n0) / period));
      };
      const double centre = f0 + amp * std::sin(2.0 * std::numbers::pi * (kMiddle + n0) / period);
      Ring i{}, q{};
      PhaseBlock([&](int n) { return phi(n); }, i, q);
      const double truth = BlockMaximum(i, q, MeasureWindowed(i, q, rate).PeakFreq / bin - kCentre / bin);
      const double e = (Measure(i, q, rate).PeakFreq - kCentre) / bin - truth;
      const double w = (MeasureWindowed(i, q, rate).PeakFreq - kCentre) / bin - truth;
      exact.Add(e, 1e9);
      windowed.Add(w, 1e9);
      bend.Add(truth - centre, 1e9);
      worstE = std::max(worstE, std::abs(e));
      worstW = std::max(worstW, std::abs(w));
    }
    char swing[32];
    std::snprintf(swing, sizeof swing, "%.1f Hz/%.0f s", c.swingHz, c.periodS);
    std::printf("   %9.4g %12s %12.2e %12.2e %12.2e %12.2e %16.2e\n",
                board::kInputRate / (board::kBaseDecimation << c.code) * 0.8, swing,
                std::sqrt(exact.sum2 / exact.n), worstE, std::sqrt(windowed.sum2 / windowed.n),
                worstW, std::sqrt(bend.sum2 / bend.n));
    met = met && worstE <= kMovingGoal;
  }
  std::printf(
      "   (errors [bin] against the block's transform maximum; 'bend': RMS of that maximum less "
      "the frequency at the block's centre)\n");
  std::printf("   goal: worst <= %.0e bin: %s\n\n", kMovingGoal, met ? "met" : "MISSED");
  return met;
}

// --- swings followed on a sliding stream: the bend of each row against its window-centre
// frequency, and what the track's curvature can take off it

// The rows a followed carrier gives before the bend's fit has filled: its first window, then the
// fit's reach.
std::size_t BendFilled(double perTick) {
  const double reach =
      std::max(analysis::kBendWindows * kBins, (analysis::kBendFewestRows - 1) * perTick);
  return static_cast<std::size_t>(std::ceil((kBins + reach) / perTick)) + 5;
}

// One row a tick through the tracker for a carrier at 20 bins swinging by swingHz over
// periodS (0: steady), in complex white noise of the bin SNR (none below 0 dB): each row's
// window-centre time [sample], its frequency and the truth there [bin].
struct FollowedRows {
  std::vector<double> times, rows, truths;
  std::vector<bool> valid;  // the row is a measurement
};

// noiseSign: -1 negates every noise sample (the stream's antithetic twin).
FollowedRows FollowRows(int code, double swingHz, double periodS, double snrDb, int ticks,
                        std::uint64_t seed, double noiseSign = 1.0) {
  const double rate = RateOfCode(code);
  const double bin = rate / kBins;
  const double perTick = rate * kTickSeconds;
  const double amp = swingHz / bin;          // [bin]
  const double period = periodS * rate;      // [sample]
  const double sigma =
      snrDb > 0.0 ? noiseSign * kAmplitude / std::sqrt(2.0 * SampleSnr(snrDb)) : 0.0;
  board::GaussianNoise noise(seed);
  const double turn = amp > 0.0 ? period / 4.0 : 0.0;  // [sample]
  Ring i{}, q{};
  unsigned index = 0;
  std::int64_t sample = 0;
  analysis::PeakTracker tracker(kTickSeconds);
  analysis::Spectrum spectrum;
  spectrum.FillTables();
  FollowedRows out;
  for (int t = 0; t < ticks; ++t) {
    const std::int64_t until = static_cast<std::int64_t>(std::floor((t + 1) * perTick));
    for (; sample < until; ++sample) {
      // A swing starts where it bends most: its first rows, before the tracker has any past
      // rows to see the bend in, count too.
      const double n = static_cast<double>(sample) + turn;
      const double swing =
          amp > 0.0 ? amp * period / (2.0 * std::numbers::pi) * std::cos(2.0 * std::numbers::pi * n / period)
                    : 0.0;
      const double a = 2.0 * std::numbers::pi / kBins * (20.3 * n - swing) + 0.3;
      i[index] = static_cast<std::int32_t>(
          std::lround(kAmplitude * std::cos(a) + (sigma != 0.0 ? sigma * noise.Next() : 0.0)));
      q[index] = static_cast<std::int32_t>(
          std::lround(kAmplitude * std::sin(a) + (sigma != 0.0 ? sigma * noise.Next() : 0.0)));
      index = (index + 1) % kBins;
    }
    if (sample < kBins) continue;
    spectrum.LoadBlock(i, q, index);
    const analysis::SampleBlock block{spectrum.SamplesRe(), spectrum.SamplesIm()};
    spectrum.ComputeSpectrum();
    const auto e = tracker.Measure(spectrum.BlockIm(), block, kCentre, rate);
    const double centre = static_cast<double>(sample) - kBins + kMiddle;  // [sample]
    out.times.push_back(centre);
    out.rows.push_back((e.PeakFreq - kCentre) / bin);
    out.valid.push_back(e.Measured);
    out.truths.push_back(
        20.3 + (amp > 0.0 ? amp * std::sin(2.0 * std::numbers::pi * (centre + turn) / period) : 0.0));
  }
  return out;
}

bool SwingsFollowed() {
  std::printf(
      "4b. Swings followed: the swings of 4. on a sliding stream, one row a tick through the "
      "tracker (which takes the bend off), against the frequency at each window's centre; "
      "steady tones for the scatter\n");
  std::printf("   %9s %14s %8s %8s %12s %12s %12s %12s\n", "span [Hz]", "carrier", "SNR [dB]",
              "rows", "RMS [bin]", "worst [bin]", "RMS / bound", "worst, all");
  struct SwingCase {
    int code;
    double swingHz, periodS, snrDb;
  };
  bool met = true;
  for (const SwingCase c : {SwingCase{0, 1.0, 180.0, 0.0}, SwingCase{2, 1.0, 180.0, 0.0},
                            SwingCase{5, 0.1, 1800.0, 0.0}, SwingCase{1, 1.0, 180.0, 0.0},
                            SwingCase{3, 0.5, 600.0, 0.0},  SwingCase{4, 0.25, 1200.0, 0.0},
                            SwingCase{0, 1.0, 180.0, 60.0},
                            SwingCase{2, 1.0, 180.0, 60.0}, SwingCase{5, 0.1, 1800.0, 60.0},
                            SwingCase{2, 1.0, 180.0, 40.0}, SwingCase{0, 0.0, 1.0, 0.0},
                            SwingCase{2, 0.0, 1.0, 0.0},    SwingCase{5, 0.0, 1.0, 0.0},
                            SwingCase{0, 0.0, 1.0, 20.0},
                            SwingCase{2, 0.0, 1.0, 20.0}, SwingCase{5, 0.0, 1.0, 20.0},
                            SwingCase{0, 0.0, 1.0, 40.0}, SwingCase{2, 0.0, 1.0, 40.0},
                            SwingCase{5, 0.0, 1.0, 40.0},
                            SwingCase{0, 0.0, 1.0, 60.0}, SwingCase{2, 0.0, 1.0, 60.0},
                            SwingCase{5, 0.0, 1.0, 60.0}}) {
    const double rate = RateOfCode(c.code);
    const double perTick = rate * kTickSeconds;
    const int ticks = static_cast<int>(2.0 * std::max(c.periodS, 1800.0) / kTickSeconds) + 200;
    const FollowedRows f = FollowRows(c.code, c.swingHz, c.periodS, c.snrDb, ticks, 5 + c.code);
    // After the first window and the bend's own fit.
    const std::size_t first =
        BendFilled(perTick);
    Scatter err;
    double worst = 0.0, worstAll = 0.0;
    for (std::size_t k = 0; k < f.rows.size(); ++k) {
      if (!f.valid[k]) continue;
      const double e = f.rows[k] - f.truths[k];
      worstAll = std::max(worstAll, std::abs(e));
      if (k < first) continue;
      err.Add(e, 1e9);
      worst = std::max(worst, std::abs(e));
    }
    char carrier[32];
    if (c.swingHz > 0.0)
      std::snprintf(carrier, sizeof carrier, "%.2g Hz/%.0f s", c.swingHz, c.periodS);
    else
      std::snprintf(carrier, sizeof carrier, "steady");
    const double rms = std::sqrt(err.sum2 / err.n);
    const double ratio = c.snrDb > 0.0 ? rms / BoundBins(c.snrDb) : 0.0;
    std::printf("   %9.4g %14s %8.0f %8d %12.2e %12.2e %12.3f %12.2e\n", rate * 0.8, carrier,
                c.snrDb, err.n, rms, worst, ratio, worstAll);
    if (c.snrDb == 0.0)
      met = met && (c.swingHz > 0.0 ? worstAll <= kMovingGoal : rms <= kBiasGoal);
    if (c.snrDb > 0.0 && c.swingHz == 0.0) met = met && ratio <= kBoundGoal;
  }
  std::printf(
      "   (rows: once the bend's fit has filled, which RMS, worst and RMS / bound are over; "
      "'worst, all': over every valid row from the first; SNR 0: noiseless; goal: noiseless "
      "worst of all rows <= %.0e bin swinging, RMS %.0e steady; steady RMS / bound <= %.1f)\n",
      kMovingGoal, kBiasGoal, kBoundGoal);
  std::printf("   goal: %s\n\n", met ? "met" : "MISSED");
  return met;
}

// --- swings in noise: what is left of the bend once the noise is averaged out

// The rows' mean error at each phase of the swing, over many noise streams: each stream is run
// with its noise and with the same noise negated, so the part of a row's error that goes with
// the noise cancels within the pair and what stays is what the rows keep of the bend (or take
// off too much) on average.
bool SwingsInNoise() {
  constexpr int kPhases = 16;
  constexpr int kPairs = 24;
  constexpr int kPeriods = 3;
  std::printf(
      "4c. Swings in noise: systematic error, the rows' mean error against the frequency at "
      "their window's centre in each of %d phases of the swing, over %d noise streams each run "
      "with its noise and the same noise negated, %d periods a stream, once the bend's fit has "
      "filled\n",
      kPhases, kPairs, kPeriods);
  std::printf("   %9s %14s %7s %8s %11s %11s %11s %11s %11s\n", "span [Hz]", "swing", "chirp",
              "SNR [dB]", "sys. RMS", "sys. worst", "its s.e.", "row sigma", "bound");
  struct Case {
    int code;
    double swingHz, periodS;
  };
  bool met = true;
  for (const Case c : {Case{0, 1.0, 180.0}, Case{1, 1.0, 180.0}, Case{2, 1.0, 180.0},
                       Case{3, 0.5, 600.0}, Case{4, 0.25, 1200.0}, Case{5, 0.1, 1800.0}}) {
    const double rate = RateOfCode(c.code);
    const double perTick = rate * kTickSeconds;
    const double period = c.periodS * rate;                           // [sample]
    const double chirp = c.swingHz / (rate / kBins) * 2.0 * std::numbers::pi / period * kBins;
    const std::size_t first =
        BendFilled(perTick);
    const int ticks = static_cast<int>(first) + static_cast<int>(kPeriods * c.periodS / kTickSeconds);
    for (const double snr : {20.0, 30.0, 40.0, 60.0}) {
      // Per phase: the pairs' means, and the rows' spread about them.
      std::array<std::vector<double>, kPhases> pairMeans;
      Scatter spread;
      for (int p = 0; p < kPairs; ++p) {
        const std::uint64_t seed = 1000 + 17 * p + c.code;
        const FollowedRows up = FollowRows(c.code, c.swingHz, c.periodS, snr, ticks, seed, 1.0);
        const FollowedRows down = FollowRows(c.code, c.swingHz, c.periodS, snr, ticks, seed, -1.0);
        std::array<Scatter, kPhases> pair;
        for (std::size_t k = first; k < up.rows.size(); ++k) {
          const int phase = static_cast<int>(std::fmod(up.times[k], period) / period * kPhases) % kPhases;
          for (const FollowedRows* f : {&up, &down}) {
            if (!f->valid[k]) continue;
            pair[phase].Add(f->rows[k] - f->truths[k], 1e9);
          }
          if (up.valid[k] && down.valid[k]) {
            const double mean = 0.5 * ((up.rows[k] - up.truths[k]) + (down.rows[k] - down.truths[k]));
            spread.Add(up.rows[k] - up.truths[k] - mean, 1e9);
            spread.Add(down.rows[k] - down.truths[k] - mean, 1e9);
          }
        }
        for (int ph = 0; ph < kPhases; ++ph)
          if (pair[ph].n > 0) pairMeans[ph].push_back(pair[ph].Mean());
      }
      double sum2 = 0.0, worst = 0.0, se2 = 0.0;
      for (int ph = 0; ph < kPhases; ++ph) {
        const std::vector<double>& v = pairMeans[ph];
        double mean = 0.0;
        for (const double x : v) mean += x / v.size();
        double var = 0.0;
        for (const double x : v) var += (x - mean) * (x - mean) / std::max<std::size_t>(1, v.size() - 1);
        sum2 += mean * mean;
        worst = std::max(worst, std::abs(mean));
        se2 += var / v.size();
      }
      const double rms = std::sqrt(sum2 / kPhases);
      const double se = std::sqrt(se2 / kPhases);
      char swing[32];
      std::snprintf(swing, sizeof swing, "%.2g Hz/%.0f s", c.swingHz, c.periodS);
      std::printf("   %9.4g %14s %7.2f %8.0f %11.2e %11.2e %11.2e %11.2e %11.2e\n", rate * 0.8,
                  swing, chirp, snr, rms, worst, se,
                  std::sqrt(spread.sum2 / std::max(1, spread.n)), BoundBins(snr));
      if (snr >= 40.0) met = met && worst <= kMovingGoal;
    }
  }
  std::printf(
      "   ([bin]; chirp: the swing's fastest [bin a window]; sys.: over the phases; its s.e.: the "
      "standard error of a phase's mean; row sigma: the rows' scatter about their pair's mean; "
      "bound: a steady tone's; goal: sys. worst <= %.0e bin from 40 dB)\n",
      kMovingGoal);
  std::printf("   goal: %s\n\n", met ? "met" : "MISSED");
  return met;
}

// --- a weak carrier followed through fades and jumps, on a stream that slides as the live
// rings do

// The time from an event until the tracker measures the carrier again [s]: from the event (the
// carrier's return after a fade, or its jump) to the first valid row within 5 sigma of it. -1
// while not yet.
struct Recovery {
  double since = -1.0;
  void Row(bool valid, bool good, double seconds) {
    if (valid && good && since < 0.0) since = seconds;
  }
};

// The q-quantile of sorted values (the nearest rank).
double Quantile(const std::vector<double>& sorted, double q) {
  if (sorted.empty()) return -1.0;
  const auto rank = static_cast<std::size_t>(std::ceil(q * static_cast<double>(sorted.size())));
  return sorted[std::clamp<std::size_t>(rank, 1, sorted.size()) - 1];
}

// A 10 dB carrier's stream, sliding by whatever whole samples a tick brings as the live rings
// do: each tick adds its samples of the tone (when there) and white noise, and loads the block.
struct WeakStream {
  static constexpr double kSnrDb = 10.0;
  WeakStream(int code, std::uint64_t seed)
      : perTick(RateOfCode(code) * kTickSeconds),
        noiseSigma(kAmplitude / std::sqrt(2.0 * SampleSnr(kSnrDb))),
        noise(seed + code) {
    spectrum.FillTables();
  }
  // Tick t's samples of a tone `bins` from the centre (present: else noise alone); false while
  // the ring has not yet filled.
  bool Tick(int t, double bins, bool present) {
    const std::int64_t until = static_cast<std::int64_t>(std::floor((t + 1) * perTick));
    for (; sample < until; ++sample) {
      phase += 2.0 * std::numbers::pi * bins / kBins;
      const double a = present ? kAmplitude : 0.0;
      i[index] = static_cast<std::int32_t>(std::lround(a * std::cos(phase) + noiseSigma * noise.Next()));
      q[index] = static_cast<std::int32_t>(std::lround(a * std::sin(phase) + noiseSigma * noise.Next()));
      index = (index + 1) % kBins;
    }
    if (sample < kBins) return false;
    spectrum.LoadBlock(i, q, index);
    spectrum.ComputeSpectrum();
    return true;
  }
  analysis::SampleBlock Block() const { return {spectrum.SamplesRe(), spectrum.SamplesIm()}; }

  double perTick;  // [sample]
  double noiseSigma;
  board::GaussianNoise noise;
  Ring i{}, q{};
  unsigned index = 0;
  double phase = 0.0;
  std::int64_t sample = 0;
  analysis::Spectrum spectrum;
};

// One span's weak-carrier streams for one set of seeds.
struct TrackingFigures {
  int settledRows = 0, valid = 0, outliers = 0, wholeOut = 0;
  std::vector<double> back, jump;  // [s] after each event; -1: never within its stretch
};

TrackingFigures TrackStreams(int code, const std::array<std::uint64_t, 3>& seeds) {
  constexpr int kPeriod = 3000;  // ticks: a fade at 2000..2099, a jump at the period's end
  constexpr int kPeriods = 4;
  constexpr int kFadeStart = 2000, kFadeEnd = 2100;
  const double sigma = BoundBins(WeakStream::kSnrDb);
  const double rate = RateOfCode(code);
  const double bin = rate / kBins;
  const double perTick = rate * kTickSeconds;  // [sample]
  // Ticks until a window holds none of the samples from before an event.
  const int windowTicks = static_cast<int>(std::ceil(kBins / perTick)) + 1;
  TrackingFigures out;
  for (const std::uint64_t seed : seeds) {
    WeakStream stream(code, seed);
    analysis::PeakTracker tracker(kTickSeconds);
    Recovery afterFade, afterJump;
    for (int t = 0; t < kPeriod * kPeriods; ++t) {
      const int period = t / kPeriod, inPeriod = t % kPeriod;
      const double truth = period % 2 == 0 ? 20.3 : 50.3;
      const bool present = inPeriod < kFadeStart || inPeriod >= kFadeEnd;
      if (!stream.Tick(t, truth, present)) continue;
      const analysis::SampleBlock block = stream.Block();
      const auto e = tracker.Measure(stream.spectrum.BlockIm(), block, kCentre, rate);
      const auto g = analysis::MeasurePeak(stream.spectrum.BlockIm(), block, kCentre, rate);
      const bool good = e.Measured && std::abs((e.PeakFreq - kCentre) / bin - truth) <= 5.0 * sigma;
      const bool goodWhole = std::abs((g.PeakFreq - kCentre) / bin - truth) <= 5.0 * sigma;
      const bool gone = inPeriod >= kFadeStart + windowTicks && inPeriod < kFadeEnd;
      const bool settled = !gone && t >= windowTicks &&
                           !(inPeriod >= kFadeStart && inPeriod < kFadeEnd + windowTicks) &&
                           !(period > 0 && inPeriod < windowTicks);
      if (settled) {
        ++out.settledRows;
        if (e.Measured) ++out.valid;
        if (e.Measured && !good) ++out.outliers;
        if (!goodWhole) ++out.wholeOut;
      }
      if (gone && e.Measured) ++out.outliers;  // a measurement of nothing
      // The first tick after an event holds one tick of the new samples: 1 tick after it.
      if (inPeriod >= kFadeEnd) afterFade.Row(e.Measured, good, (inPeriod - kFadeEnd + 1) * kTickSeconds);
      if (period > 0 && inPeriod < kFadeStart) afterJump.Row(e.Measured, good, (inPeriod + 1) * kTickSeconds);
      if (inPeriod == kPeriod - 1) {
        out.back.push_back(afterFade.since);
        afterFade = {};
      }
      if (period > 0 && inPeriod == kFadeStart - 1) {
        out.jump.push_back(afterJump.since);
        afterJump = {};
      }
    }
  }
  return out;
}

// moreSets: further sets of three streams (seeds 611, 711, 811, then 911, ...), for a firmer
// figure: their events join the percentiles and the worst set's outliers are shown.
bool Tracking(int moreSets = 0) {
  constexpr double kSnrDb = 10.0;
  constexpr std::array<std::uint64_t, 3> kSeeds = {11, 111, 211};
  constexpr std::array<std::uint64_t, 3> kOtherSeeds = {311, 411, 511};
  std::printf(
      "5. Weak carrier: %.0f dB in the bin, 3 sliding streams of 12000 ticks for each of two seed "
      "sets (11/111/211, 311/411/511); every 3000 ticks it is gone for ticks 2000..2099, back at "
      "its place, then jumps 30 bins (up, down, ...); outliers: valid rows more than 5 sigma "
      "(%.3f bin) off once the window has refilled, or valid at all while the carrier is gone\n",
      kSnrDb, 5.0 * BoundBins(kSnrDb));
  std::printf("   %9s %15s %15s %7s %14s | %-27s | %-27s | %-27s | %s\n", "span [Hz]",
              "outliers set 1", "outliers set 2", "valid", "whole display",
              "back: median/90%/worst", "jump: median/90%/worst", "all: median/90%/95%/worst",
              "within");
  bool met = true;
  for (int code = 0; code <= 5; ++code) {
    const double rate = RateOfCode(code);
    const double window = kBins / rate;  // [s]
    const TrackingFigures a = TrackStreams(code, kSeeds);
    const TrackingFigures b = TrackStreams(code, kOtherSeeds);
    std::vector<double> back = a.back, jump = a.jump;
    back.insert(back.end(), b.back.begin(), b.back.end());
    jump.insert(jump.end(), b.jump.begin(), b.jump.end());
    double worstMore = 0.0;  // [%]
    for (int k = 0; k < moreSets; ++k) {
      const std::uint64_t first = 611 + 300 * static_cast<std::uint64_t>(k);
      const TrackingFigures m = TrackStreams(code, {first, first + 100, first + 200});
      back.insert(back.end(), m.back.begin(), m.back.end());
      jump.insert(jump.end(), m.jump.begin(), m.jump.end());
      worstMore = std::max(worstMore, 100.0 * m.outliers / std::max(m.valid, 1));
      met = met && m.outliers <= 0.001 * m.valid;
    }
    std::vector<double> all = back;
    all.insert(all.end(), jump.begin(), jump.end());
    // In windows; an event never recovered within its stretch counts as the longest.
    for (auto* v : {&back, &jump, &all}) {
      for (double& x : *v) x = x < 0.0 ? 1e9 : x / window;
      std::sort(v->begin(), v->end());
    }
    const int valid = a.valid + b.valid, settled = a.settledRows + b.settledRows;
    const double limit = 1.0 + kTickSeconds / window;  // [windows] a window and a tick
    const double within =
        100.0 * static_cast<double>(std::upper_bound(all.begin(), all.end(), limit) - all.begin()) /
        static_cast<double>(all.size());
    const double shareA = 100.0 * a.outliers / std::max(a.valid, 1);
    const double shareB = 100.0 * b.outliers / std::max(b.valid, 1);
    std::printf(
        "   %9.4g %6d (%5.2f%%) %6d (%5.2f%%) %6.1f%% %13.2f%% | %8.2f %8.2f %9.2f | %8.2f %8.2f "
        "%9.2f | %6.2f %6.2f %6.2f %6.2f | %5.1f%%\n",
        rate * 0.8, a.outliers, shareA, b.outliers, shareB, 100.0 * valid / settled,
        100.0 * (a.wholeOut + b.wholeOut) / settled, Quantile(back, 0.5), Quantile(back, 0.9),
        back.back(), Quantile(jump, 0.5), Quantile(jump, 0.9), jump.back(), Quantile(all, 0.5),
        Quantile(all, 0.9), Quantile(all, 0.95), all.back(), within);
    if (moreSets > 0) std::printf("             %d more sets: worst outliers %.2f%%\n", moreSets, worstMore);
    met = met && a.outliers <= 0.001 * a.valid && b.outliers <= 0.001 * b.valid &&
          all.back() <= limit;
  }
  std::printf(
      "   ('valid': share of the settled rows that are measurements; 'whole display': rows of the "
      "exact fit at the strongest bin more than 5 sigma off; re-acquisition in windows, from the "
      "carrier's return (back, 24 events) or jump (18 events) to the first valid row within 5 "
      "sigma of it; 'within': the share of all events within a window and a tick)\n");
  std::printf(
      "   goal: outliers <= 0.1%% of valid rows on both sets, every re-acquisition within a "
      "window (and a tick): %s\n\n",
      met ? "met" : "MISSED");
  return met;
}

// Rows written as measurements while there is no carrier at all: hours of noise alone on a
// sliding stream, from the start (as a recording of a station that is off the air) and after
// a 10 dB carrier held for 300 ticks and then went (its place left behind, and stale for
// hours). Counted from the tick whose window holds none of the carrier.
struct FalseRows {
  int rows = 0, valid = 0;
};

FalseRows NoiseStreams(int code, const std::vector<std::uint64_t>& seeds, int ticks,
                       int carrierTicks) {
  const double rate = RateOfCode(code);
  const double perTick = rate * kTickSeconds;  // [sample]
  const int windowTicks = static_cast<int>(std::ceil(kBins / perTick)) + 1;
  FalseRows out;
  for (const std::uint64_t seed : seeds) {
    WeakStream stream(code, seed);
    analysis::PeakTracker tracker(kTickSeconds);
    for (int t = 0; t < carrierTicks + ticks; ++t) {
      if (!stream.Tick(t, 20.3, t < carrierTicks)) continue;
      const auto e = tracker.Measure(stream.spectrum.BlockIm(), stream.Block(), kCentre, rate);
      if (t < carrierTicks + windowTicks) continue;
      ++out.rows;
      out.valid += e.Measured;
    }
  }
  return out;
}

// moreSets as in Tracking: further seeds (611, 711, 811, ...).
bool FalseMeasurements(int moreSets = 0) {
  constexpr int kHours = 4;
  const int ticks = static_cast<int>(kHours * 3600 / kTickSeconds);
  std::vector<std::uint64_t> seeds = {11, 111, 211};
  for (int k = 0; k < 3 * moreSets; ++k) seeds.push_back(611 + 100 * static_cast<std::uint64_t>(k));
  constexpr double kGoal = 0.05;  // [% of ticks]
  std::printf(
      "5c. Noise alone: valid rows in %d h (%d ticks) of white noise with no carrier, %zu seeds; "
      "from the start, and after a 10 dB carrier held for 300 ticks and went\n",
      kHours, ticks, seeds.size());
  std::printf("   %9s | %-30s | %-30s\n", "span [Hz]", "from the start: rows / an hour",
              "after a carrier: rows / an hour");
  bool met = true;
  for (int code = 0; code <= 5; ++code) {
    const FalseRows cold = NoiseStreams(code, seeds, ticks, 0);
    const FalseRows after = NoiseStreams(code, seeds, ticks, 300);
    auto print = [&](const FalseRows& f) {
      const double hours = f.rows * kTickSeconds / 3600.0;
      std::printf(" %6d (%5.3f%%) %6.2f an hour    |", f.valid, 100.0 * f.valid / std::max(f.rows, 1),
                  f.valid / hours);
      met = met && 100.0 * f.valid <= kGoal * f.rows;
    };
    std::printf("   %9.4g |", RateOfCode(code) * 0.8);
    print(cold);
    print(after);
    std::printf("\n");
  }
  std::printf("   goal: at most %.2f%% of the ticks of noise alone valid: %s\n\n", kGoal,
              met ? "met" : "MISSED");
  return met;
}

// What a search can see of a 10 dB carrier that has filled only the newest part of the
// window, against noise alone: how often the statistics the tracker takes a carrier on reach
// their thresholds. No goal: the figures show where re-acquisition within a window stands.
void Evidence() {
  constexpr double kSnrDb = 10.0;
  constexpr int kBlocks = 4000;
  constexpr double kPlace = 50.3;  // [bin from the centre]
  std::printf(
      "5b. The evidence: a %.0f dB carrier in the newest part of the window only, %d blocks a "
      "row; shares of blocks whose statistic reaches the tracker's thresholds (the whole "
      "display: 14 taken at once, 10 a candidate; at its place: 9)\n",
      kSnrDb, kBlocks);
  std::printf("   %16s %12s %12s %12s %12s\n", "carrier fills", "display>=14", "display>=10",
              "place>=9", "place>=5");
  board::GaussianNoise noise(77);
  analysis::Spectrum spectrum;
  spectrum.FillTables();
  analysis::CarrierSearch search;
  const double sigma = kAmplitude / std::sqrt(2.0 * SampleSnr(kSnrDb));
  for (const double fill : {0.0, 0.25, 0.5, 0.75, 1.0}) {
    const int newest = static_cast<int>(fill * kBins);
    int far14 = 0, far10 = 0, near9 = 0, near5 = 0;
    for (int b = 0; b < kBlocks; ++b) {
      Ring i{}, q{};
      for (int n = 0; n < kBins; ++n) {
        const double a = n >= kBins - newest ? kAmplitude : 0.0;
        const double angle = 2.0 * std::numbers::pi * kPlace * n / kBins + 0.1 * b;
        i[n] = static_cast<std::int32_t>(std::lround(a * std::cos(angle) + sigma * noise.Next()));
        q[n] = static_cast<std::int32_t>(std::lround(a * std::sin(angle) + sigma * noise.Next()));
      }
      spectrum.LoadBlock(i, q, 0);
      const analysis::SampleBlock block{spectrum.SamplesRe(), spectrum.SamplesIm()};
      spectrum.ComputeSpectrum();
      const double floor = analysis::EstimatePeakAt(spectrum.BlockIm(), 20, kCentre, 100.0).NoiseLevel;
      const double sampleNoise = analysis::SampleNoise(floor);
      const double far = search.Far(block, sampleNoise).Power;
      const double near = search.Near(block, kPlace, sampleNoise).Power;
      far14 += far >= 14.0;
      far10 += far >= 10.0;
      near9 += near >= 9.0;
      near5 += near >= 5.0;
    }
    char label[32];
    std::snprintf(label, sizeof label, fill > 0.0 ? "%.2f window" : "noise alone", fill);
    std::printf("   %16s %11.1f%% %11.1f%% %11.1f%% %11.1f%%\n", label, 100.0 * far14 / kBlocks,
                100.0 * far10 / kBlocks, 100.0 * near9 / kBlocks, 100.0 * near5 / kBlocks);
  }
  std::printf(
      "   (the statistic: the unwindowed transform's power over the newest samples over its "
      "noise, mean 1 for noise at one frequency; 'place': within a bin of where the carrier "
      "is)\n\n");
}

// --- the cost of a tick's peak

bool Cost() {
  constexpr int kTicks = 20000;
  board::GaussianNoise noise(3);
  std::vector<Ring> is(64), qs(64);
  for (std::size_t k = 0; k < is.size(); ++k)
    // A carrier drifting up and back by 0.32 bin, as the blocks come round.
    NoisyBlock(20.3 + 0.01 * static_cast<double>(k < 32 ? k : 64 - k), 0.5 * k, 30.0, noise,
               is[k], qs[k]);
  analysis::Spectrum spectrum;
  spectrum.FillTables();
  analysis::PeakTracker tracker;
  double sink = 0.0;
  auto time = [&](auto&& body) {
    const auto t0 = std::chrono::steady_clock::now();
    for (int t = 0; t < kTicks; ++t) body(t % 64);
    return std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - t0).count() / kTicks;
  };
  const double fft = time([&](int k) {
    spectrum.LoadBlock(is[k], qs[k], 0);
    spectrum.ComputeSpectrum();
    sink += spectrum.BlockIm()[5];
  });
  std::vector<analysis::TBinArray> logs(64), powers(64), re(64), im(64);
  for (int k = 0; k < 64; ++k) {
    spectrum.LoadBlock(is[k], qs[k], 0);
    re[k] = spectrum.SamplesRe();
    im[k] = spectrum.SamplesIm();
    spectrum.ComputeSpectrum();
    logs[k] = spectrum.BlockIm();
    powers[k] = spectrum.Power();
  }
  const double windowed = time([&](int k) {
    sink += analysis::EstimatePeak(logs[k], kCentre, 100.0).PeakFreq;
  });
  const double exact = time([&](int k) {
    sink += analysis::MeasurePeak(logs[k], {re[k], im[k]}, kCentre, 100.0).PeakFreq;
  });
  const double followed = time([&](int k) {
    sink += tracker.Measure(logs[k], {re[k], im[k]}, kCentre, 100.0).PeakFreq;
  });
  // A render has the power only: the fits take the levels they read from it.
  analysis::PeakTracker renderTracker;
  const double fromPower = time([&](int k) {
    sink += renderTracker.Measure(analysis::BinLevels::OfPower(powers[k]), {re[k], im[k]}, kCentre, 100.0).PeakFreq;
  });
  std::printf("6. Cost per tick (30 dB tone, %d ticks): spectrum (load, window, FFT, log) %.2f us; "
              "windowed fit %.2f us; exact fit %.2f us; exact fit with tracking %.2f us, "
              "the same from the power (as a render) %.2f us%s\n",
              kTicks, fft, windowed, exact, followed, fromPower, sink == 0.123 ? " " : "");
  // Noise alone: nothing holds, and the tracker searches every tick (the newest samples near
  // the last carrier's place and over the display, and the averaged spectrum).
  {
    std::vector<Ring> ni(64), nq(64);
    for (std::size_t k = 0; k < ni.size(); ++k)
      for (int n = 0; n < kBins; ++n) {
        ni[k][n] = static_cast<std::int32_t>(std::lround(1000.0 * noise.Next()));
        nq[k][n] = static_cast<std::int32_t>(std::lround(1000.0 * noise.Next()));
      }
    for (int k = 0; k < 64; ++k) {
      spectrum.LoadBlock(ni[k], nq[k], 0);
      re[k] = spectrum.SamplesRe();
      im[k] = spectrum.SamplesIm();
      spectrum.ComputeSpectrum();
      logs[k] = spectrum.BlockIm();
    }
    for (const double rate : {100.0, 3.125}) {
      analysis::PeakTracker searching(kTickSeconds);
      const double searched = time([&](int k) {
        sink += searching.Measure(logs[k], {re[k], im[k]}, kCentre, rate).PeakFreq;
      });
      std::printf("   noise alone, nothing held, at %.4g Hz span: %.2f us a tick%s\n", rate * 0.8,
                  searched, sink == 0.123 ? " " : "");
    }
    std::printf("\n");
  }
  return true;
}

// --- the demo carrier through the whole simulated board, logged as tirnak logs it

struct Row {
  double tick;    // [s] since the board started: the utc column
  double window;  // [s] the window_utc column
  double peak;    // [Hz]
};

// Runs the board on the demo signal at `code` and logs every tick to `path` as tirnak does:
// the tracker on the tick's block, only rows whose window is fresh.
bool LogDemo(int code, const std::string& path) {
  platform::VirtualClock clock(0);
  board::BoardOptions options;
  options.programOptions.emplace_back("signal", "demo");
  std::string error;
  auto factory = board::MakeProgramFactory(options, clock, error);
  if (!error.empty()) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return false;
  }
  board::SimulatedBoard device(clock, options, factory);
  device.SetLineRate(board::kProgramLineRate);
  device.StartProgramNow();
  const std::uint8_t width = static_cast<std::uint8_t>(0x80 | code);
  device.Write(&width, 1);

  dsplink::SampleStream stream;
  peaklog::PeakLog log;
  peaklog::WindowFreshness freshness(kTickSeconds);
  peaklog::WindowTime windowTime(peaklog::WindowCentreDelay);
  analysis::PeakTracker tracker(kTickSeconds);
  const double rate = RateOfCode(code);
  analysis::Spectrum spectrum;
  spectrum.FillTables();
  const auto tick = static_cast<platform::Micros>(kTickSeconds * platform::kMicrosPerSecond);
  const auto end = static_cast<platform::Micros>((kDemoWarmUp + kDemoSeconds) * platform::kMicrosPerSecond);
  std::vector<std::uint8_t> bytes(65536);
  if (log.Create(path)) return false;
  for (platform::Micros t = tick; t <= end; t += tick) {
    clock.SleepUntil(t);
    while (const std::size_t n = device.Read(bytes.data(), bytes.size())) {
      stream.DecodeBytes(std::span(bytes.data(), n));
    }
    spectrum.LoadBlock(stream.SampleI(), stream.SampleQ(), stream.SampleIndex());
    const bool fresh = freshness.Tick(
        {kCentre, rate, 0, stream.SamplesStored(), true,
         peaklog::SamplesAfterSilence(stream.SampleI(), stream.SampleQ(), stream.SampleIndex())});
    const platform::Micros windowUtc =
        windowTime.Tick(clock.Now(), clock.Utc(), stream.SamplesStored(), rate);
    const analysis::SampleBlock block{spectrum.SamplesRe(), spectrum.SamplesIm()};
    spectrum.ComputeSpectrum();
    if (!fresh) continue;
    const auto peak = tracker.Measure(spectrum.BlockIm(), block, kCentre, rate);
    log.Write(peaklog::MakePeakRow(clock.Utc(), windowUtc, kCentre, rate, peak));
  }
  return !log.TakeError() && !log.Close();
}

// Seconds since the virtual clock's calendar start (12:00) of an ISO time of that day.
double DaySeconds(const std::string& iso) {
  const std::string time = iso.substr(11);
  return std::stod(time.substr(0, 2)) * 3600 + std::stod(time.substr(3, 2)) * 60 +
         std::stod(time.substr(6)) - 12 * 3600;
}

// The rows of a peak log as a reader would take them: header, then comma-separated fields.
std::vector<Row> ReadLog(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  std::vector<Row> rows;
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string f;
    std::vector<std::string> cols;
    while (std::getline(fields, f, ',')) cols.push_back(f);
    rows.push_back({DaySeconds(cols.at(0)), DaySeconds(cols.at(8)), std::stod(cols.at(3))});
  }
  return rows;
}

bool Demo() {
  std::printf(
      "7. Demo carrier: %.0f virtual minutes of the peak log through the simulated board, "
      "against the law 1003 + sin(2 pi t / 180 s) Hz\n",
      kDemoSeconds / 60.0);
  const board::DemoSource law;
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("peak_accuracy-" + std::to_string(::getpid()) + ".csv"))
                               .string();
  bool ok = true;
  std::printf("   %9s %6s %16s %16s %18s %12s\n", "span [Hz]", "rows", "RMS at window_utc",
              "RMS at utc", "best lag [s]", "row lag [s]");
  // At 2.5 Hz the display (1000 ± 1.25 Hz) does not reach the demo's carrier.
  for (int code : {0, 2}) {
    if (!LogDemo(code, path)) {
      std::printf("   code %d: the run or its log failed\n", code);
      ok = false;
      continue;
    }
    const auto rows = ReadLog(path);
    const double rate = RateOfCode(code);
    auto rms = [&](auto timeOf) {
      double sum = 0.0;
      for (const Row& r : rows) {
        const double e = r.peak - law.StrongFrequency(timeOf(r));
        sum += e * e;
      }
      return std::sqrt(sum / static_cast<double>(rows.size()));
    };
    // The lag that fits the law best, searched on a 1 ms grid around the row's own.
    const double rowLag = rows.empty() ? 0.0 : rows.front().tick - rows.front().window;
    double bestLag = rowLag, best = 1e9;
    for (int k = -200; k <= 200; ++k) {
      const double lag = rowLag + k * 1e-3;
      const double v = rms([&](const Row& r) { return r.tick - lag; });
      if (v < best) {
        best = v;
        bestLag = lag;
      }
    }
    std::printf("   %9.4g %6zu %13.6f Hz %13.6f Hz %12.3f (%.1e Hz) %12.6f\n", rate * 0.8, rows.size(),
                rms([](const Row& r) { return r.window; }), rms([](const Row& r) { return r.tick; }),
                bestLag, best, rowLag);
  }
  std::filesystem::remove(path);
  std::printf(
      "   (the demo's carrier also fades by 20 dB and has a weaker one beside it; 'best lag': the "
      "time offset that fits the law best, with its RMS)\n\n");
  return ok;
}

}  // namespace

int main(int argc, char** argv) {
  // "peak_accuracy tracking [N]": the weak-carrier section alone: with N more seed sets.
  // "peak_accuracy noise [N]": the noise-alone figures alone.
  if (argc > 1 && std::string(argv[1]) == "noise") return FalseMeasurements(argc > 2 ? std::atoi(argv[2]) : 0) ? 0 : 1;
  if (argc > 1 && std::string(argv[1]) == "tracking") {
    const int more = argc > 2 ? std::atoi(argv[2]) : 0;
    const bool met = Tracking(more);
    const bool quiet = FalseMeasurements(more);
    Evidence();
    return met && quiet ? 0 : 1;
  }
  const bool bias = Bias();
  const bool noise = Noise();
  const bool chirps = Chirps();
  const bool swings = Swings();
  const bool followed = SwingsFollowed();
  const bool inNoise = SwingsInNoise();
  const bool tracking = Tracking();
  const bool quiet = FalseMeasurements();
  Evidence();
  const bool cost = Cost();
  const bool demo = Demo();
  return bias && noise && chirps && swings && followed && inNoise && tracking && quiet && cost && demo ? 0 : 1;
}
