// How well the peak estimate measures: its bias on a clean tone swept across a bin, its
// scatter in white noise against the Cramér–Rao bound, and the simulated board's demo carrier
// logged for ten virtual minutes against its known frequency law. Prints the figures; exits
// with 1 when a goal is missed.

#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numbers>
#include <sstream>
#include <string>
#include <vector>

#include "clock.h"
#include "dsp_program.h"
#include "filter_coefficients.h"
#include "front_end.h"
#include "peak_estimate.h"
#include "peak_log.h"
#include "program_factory.h"
#include "sample_stream.h"
#include "simulated_board.h"
#include "spectrum.h"
#include "synthetic_sources.h"

namespace {

using analysis::kBins;
using Ring = std::array<std::int32_t, kBins>;

constexpr double kCentre = 1000.0;  // [Hz] the start-up centre frequency
constexpr double kBiasGoal = 0.01;  // [bin]
constexpr double kNoiseGoal = 2.0;  // times the bound's standard deviation
constexpr int kSweepSteps = 20;
constexpr int kNoiseTicks = 1000;
constexpr double kOutlier = 1.5;        // [bin] an error beyond the tone's main lobe
constexpr double kTickSeconds = 1.25;   // [s]
constexpr double kDemoSeconds = 600.0;  // [s] logged
constexpr double kDemoWarmUp = 30.0;    // [s] before logging: filters settled, ring full

double RateOfCode(int code) {
  return board::kInputRate / (board::kBaseDecimation << code);
}

analysis::PeakEstimate Measure(const Ring& i, const Ring& q, double rate) {
  analysis::Spectrum spectrum;
  spectrum.FillTables();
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
  std::printf("   goal <= %.2f bin: %s\n\n", kBiasGoal, met ? "met" : "MISSED");
  return met;
}

// --- noise: a tone in complex white noise, against the Cramér–Rao bound

bool Noise() {
  std::printf("2. Noise: standard deviation of peak_hz over %d ticks, tone at bin +20 + offset\n",
              kNoiseTicks);
  // The window's sums turn an SNR in the bin into the samples' SNR.
  double sumW = 0.0;
  double sumW2 = 0.0;
  for (int n = 0; n < kBins; ++n) {
    const double w = 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * n / kBins));
    sumW += w;
    sumW2 += w * w;
  }
  constexpr double kAmplitude = 1e5;  // [sample units]
  const double N = kBins;
  board::GaussianNoise noise(7);
  bool met = true;
  std::printf("   %8s %7s %10s %12s %7s %9s %16s %12s\n", "SNR [dB]", "offset", "std [bin]",
              "bound [bin]", "ratio", "outliers", "std of the rest", "snr_db read");
  for (double snrDb : {10.0, 20.0, 30.0}) {
    const double binSnr = std::pow(10.0, snrDb / 10.0);
    const double sampleSnr = binSnr * sumW2 / (sumW * sumW);       // A^2 / complex noise power
    const double sigma = kAmplitude / std::sqrt(2.0 * sampleSnr);  // per component
    // var(omega) >= 6 / (SNR N (N^2 - 1)) for a tone of unknown amplitude and phase.
    const double bound =
        std::sqrt(6.0 / (sampleSnr * N * (N * N - 1.0))) * N / (2.0 * std::numbers::pi);
    for (double offset : {0.0, 0.25, 0.5}) {
      const double truth = 20.0 + offset;
      double sum = 0.0, sum2 = 0.0, snrSum = 0.0;
      // Ticks whose strongest bin is a noise bin away from the tone's lobe.
      int outliers = 0;
      double inSum = 0.0, inSum2 = 0.0;
      for (int t = 0; t < kNoiseTicks; ++t) {
        Ring i{}, q{};
        const double phase = 2.0 * std::numbers::pi * (t * 0.6180339887498949);
        for (int n = 0; n < kBins; ++n) {
          const double angle = 2.0 * std::numbers::pi * truth * n / kBins + phase;
          i[n] = static_cast<std::int32_t>(
              std::lround(kAmplitude * std::cos(angle) + sigma * noise.Next()));
          q[n] = static_cast<std::int32_t>(
              std::lround(kAmplitude * std::sin(angle) + sigma * noise.Next()));
        }
        const auto e = Measure(i, q, 100.0);
        const double err = (e.PeakFreq - kCentre) / (100.0 / kBins) - truth;
        sum += err;
        sum2 += err * err;
        snrSum += e.Snr;
        if (std::abs(err) > kOutlier) {
          ++outliers;
        } else {
          inSum += err;
          inSum2 += err * err;
        }
      }
      const double mean = sum / kNoiseTicks;
      const double sd = std::sqrt(std::max(0.0, sum2 / kNoiseTicks - mean * mean));
      const double inN = kNoiseTicks - outliers;
      const double inMean = inN > 0 ? inSum / inN : 0.0;
      const double inSd = inN > 0 ? std::sqrt(std::max(0.0, inSum2 / inN - inMean * inMean)) : 0.0;
      std::printf("   %8.0f %7.2f %10.4f %12.4f %7.2f %9d %16.4f %12.2f\n", snrDb, offset, sd,
                  bound, sd / bound, outliers, inSd, snrSum / kNoiseTicks);
      if (snrDb >= 20.0 && sd > kNoiseGoal * bound) met = false;
    }
  }
  std::printf("   goal: within %.0fx of the bound at 20 dB and above: %s\n\n", kNoiseGoal,
              met ? "met" : "MISSED");
  return met;
}

// --- the demo carrier through the whole simulated board, logged as tirnak logs it

// Group delay [s] of the board's filter chain at a scan-width code: every stage is a
// symmetric FIR, (taps - 1) / 2 samples late at its input rate.
double FilterDelay(int code) {
  double rate = board::kInputRate;
  double delay = (board::kFirstStageTaps.size() - 1) / 2.0 / rate;
  rate /= board::kFirstStageDecimation;
  const int halvings = static_cast<int>(std::lround(std::log2(rate / RateOfCode(code))));
  for (int h = 0; h < halvings - 1; ++h) {
    delay += (board::kHalfbandATaps.size() - 1) / 2.0 / rate;
    rate /= 2.0;
  }
  return delay + (board::kHalfbandBTaps.size() - 1) / 2.0 / rate;
}

template <std::size_t K>
bool Symmetric(const std::array<double, K>& taps) {
  for (std::size_t k = 0; k < K; ++k) {
    if (taps[k] != taps[K - 1 - k]) return false;
  }
  return true;
}

struct Row {
  double t;     // [s] since the board started
  double peak;  // [Hz]
};

// Runs the board on the demo signal at `code` and logs every tick to `path`.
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
  const double rate = RateOfCode(code);
  analysis::Spectrum spectrum;
  spectrum.FillTables();
  const auto tick = static_cast<platform::Micros>(kTickSeconds * platform::kMicrosPerSecond);
  const auto start = static_cast<platform::Micros>(kDemoWarmUp * platform::kMicrosPerSecond);
  const auto end = start + static_cast<platform::Micros>(kDemoSeconds * platform::kMicrosPerSecond);
  std::vector<std::uint8_t> bytes(65536);
  for (platform::Micros t = tick; t <= end; t += tick) {
    clock.SleepUntil(t);
    while (const std::size_t n = device.Read(bytes.data(), bytes.size())) {
      stream.DecodeBytes(std::span(bytes.data(), n));
    }
    if (t < start) continue;
    if (!log.Logging() && log.Create(path)) return false;
    spectrum.LoadBlock(stream.SampleI(), stream.SampleQ(), stream.SampleIndex());
    spectrum.ComputeSpectrum();
    const auto peak = analysis::EstimatePeak(spectrum.BlockIm(), kCentre, rate);
    log.Write(peaklog::MakePeakRow(clock.Utc(), kCentre, rate, peak));
  }
  return !log.TakeError() && !log.Close();
}

// The rows of a peak log as a reader would take them: header, then comma-separated fields.
std::vector<Row> ReadLog(const std::string& path) {
  std::ifstream in(path);
  std::string line;
  std::getline(in, line);
  std::vector<Row> rows;
  while (std::getline(in, line)) {
    // utc: ...THH:MM:SS.mmmZ, counted from the virtual clock's calendar start.
    const std::string time = line.substr(11, 12);
    const double t = std::stod(time.substr(0, 2)) * 3600 + std::stod(time.substr(3, 2)) * 60 +
                     std::stod(time.substr(6)) - 12 * 3600;
    std::stringstream fields(line);
    std::string f;
    std::vector<std::string> cols;
    while (std::getline(fields, f, ',')) cols.push_back(f);
    rows.push_back({t, std::stod(cols.at(3))});
  }
  return rows;
}

bool Demo() {
  std::printf(
      "3. Demo carrier: %.0f virtual minutes of the peak log against the law "
      "1003 + sin(2 pi t / 180 s) Hz\n",
      kDemoSeconds / 60.0);
  if (!Symmetric(board::kFirstStageTaps) || !Symmetric(board::kHalfbandATaps) ||
      !Symmetric(board::kHalfbandBTaps)) {
    std::printf("   the board's filters are not symmetric: their delay is unknown\n");
    return false;
  }
  const board::DemoSource law;
  const std::string path = (std::filesystem::temp_directory_path() /
                            ("peak_accuracy-" + std::to_string(::getpid()) + ".csv"))
                               .string();
  bool ok = true;
  for (int code : {0, 2}) {
    if (!LogDemo(code, path)) {
      std::printf("   code %d: the run or its log failed\n", code);
      ok = false;
      continue;
    }
    const auto rows = ReadLog(path);
    const double rate = RateOfCode(code);
    // The spectrum is centred on the block's middle sample, 128 samples before the newest,
    // and the filters delay what the samples carry.
    const double lag = 128.0 / rate + FilterDelay(code);
    double rawSum = 0.0, alignedSum = 0.0, worst = 0.0;
    for (const Row& r : rows) {
      const double raw = r.peak - law.StrongFrequency(r.t);
      const double aligned = r.peak - law.StrongFrequency(r.t - lag);
      rawSum += raw * raw;
      alignedSum += aligned * aligned;
      worst = std::max(worst, std::abs(aligned));
    }
    const double n = static_cast<double>(rows.size());
    const double bin = rate / kBins;
    std::printf(
        "   code %d: %zu rows; RMS error %.5f Hz (%.4f bin) against the law at the "
        "spectrum's time (utc - %.3f s), worst %.5f Hz; %.5f Hz against the law at utc\n",
        code, rows.size(), std::sqrt(alignedSum / n), std::sqrt(alignedSum / n) / bin, lag, worst,
        std::sqrt(rawSum / n));
  }
  std::filesystem::remove(path);
  std::printf("\n");
  return ok;
}

}  // namespace

int main() {
  const bool bias = Bias();
  const bool noise = Noise();
  const bool demo = Demo();
  return bias && noise && demo ? 0 : 1;
}
