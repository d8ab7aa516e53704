#include "peak_estimate.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <vector>

#include "display_index.h"
#include "peak.h"

namespace analysis {
namespace {

constexpr double kDecibelsPerBel = 10.0;
constexpr int kLobeBins = 3;  // the peak bin and its two neighbours
// How far the fit may move the offset from its closed-form start [bin], and the width of the
// bracket at which the search stops [bin].
constexpr double kFitReach = 0.4;
constexpr double kFitTolerance = 1e-9;

// Magnitude of the Hann window's response to a complex tone f bins from a bin centre,
// 1 on the bin. Exact for a long window; at 256 points the difference is below 1e-8.
double HannMagnitude(double f) {
  const double af = std::abs(f);
  if (af < 1e-9) return 1.0;
  if (std::abs(af - 1.0) < 1e-9) return 0.5;
  return std::abs(std::sin(std::numbers::pi * f) / (std::numbers::pi * f * (1.0 - f * f)));
}

// A bin's magnitude relative to a magnitude of log power `reference` [B]; 0 for a bin
// without power.
double RelativeMagnitude(double level, double reference) {
  if (!(level > kFloorLevel)) return 0.0;
  return std::pow(10.0, (level - reference) / 2.0);
}

// The tone's offset in closed form from the magnitudes below, on and above the peak bin: exact
// for a clean tone within a bin of the peak.
double ClosedFormOffset(const std::array<double, kLobeBins>& m) {
  const double sum = m[0] + 2.0 * m[1] + m[2];
  if (!(sum > 0.0)) return 0.0;
  return 2.0 * (m[2] - m[0]) / sum;
}

// Inverse covariance of the magnitudes' noise in the three bins. The window makes neighbouring
// bins' noise correlated (0.375, -0.25, 0.0625 of the white noise's power at distances 0, 1, 2);
// the tone's phase alternates across the lobe, so magnitudes see the neighbours' terms with the
// opposite sign: their covariance is [[6, 4, 1], [4, 6, 4], [1, 4, 6]] / 16. This is its
// inverse times 5/16 (the fit needs it only up to a factor).
constexpr std::array<std::array<double, kLobeBins>, kLobeBins> kNoiseInverse = {{
    {{2.0, -2.0, 1.0}},
    {{-2.0, 3.5, -2.0}},
    {{1.0, -2.0, 2.0}},
}};

// How well a tone at `offset` explains the magnitudes, with its amplitude fitted by weighted
// least squares: the larger, the better.
double FitScore(const std::array<double, kLobeBins>& m, double offset) {
  const std::array<double, kLobeBins> g = {HannMagnitude(offset + 1.0), HannMagnitude(offset),
                                           HannMagnitude(offset - 1.0)};
  double gm = 0.0;
  double gg = 0.0;
  for (int i = 0; i < kLobeBins; ++i) {
    for (int j = 0; j < kLobeBins; ++j) {
      gm += g[i] * kNoiseInverse[i][j] * m[j];
      gg += g[i] * kNoiseInverse[i][j] * g[j];
    }
  }
  return gg > 0.0 ? gm * gm / gg : 0.0;
}

// The offset that fits the three magnitudes best, searched by golden section around the closed
// form. In noise it lets each bin count by what it carries, which the closed form does not. A
// best fit at the end of the search means the bins do not look like a tone's lobe (a flat
// spectrum): the closed form's answer stands then.
double FittedOffset(const std::array<double, kLobeBins>& m) {
  const double start = ClosedFormOffset(m);
  const double first = std::max(-1.0, start - kFitReach);
  const double last = std::min(1.0, start + kFitReach);
  double lo = first;
  double hi = last;
  constexpr double r = 0.6180339887498949;  // (sqrt 5 - 1) / 2
  double x1 = hi - r * (hi - lo);
  double x2 = lo + r * (hi - lo);
  double f1 = FitScore(m, x1);
  double f2 = FitScore(m, x2);
  while (hi - lo > kFitTolerance) {
    if (f1 < f2) {
      lo = x1;
      x1 = x2;
      f1 = f2;
      x2 = lo + r * (hi - lo);
      f2 = FitScore(m, x2);
    } else {
      hi = x2;
      x2 = x1;
      f2 = f1;
      x1 = hi - r * (hi - lo);
      f1 = FitScore(m, x1);
    }
  }
  const double best = 0.5 * (lo + hi);
  if (best - first < 2.0 * kFitTolerance || last - best < 2.0 * kFitTolerance) return start;
  return best;
}

// Median level [B] of the displayed bins more than kPeakLobeHalfWidth from the peak.
double NoiseFloor(std::span<const double, kBins> logPower, int peakIndex) {
  std::vector<double> levels;
  levels.reserve(kDisplayBins);
  for (int d = 0; d < kDisplayBins; ++d) {
    if (std::abs(d - peakIndex) <= kPeakLobeHalfWidth) continue;
    const double v = logPower[DisplayBin(d)];
    levels.push_back(std::isfinite(v) ? v : kFloorLevel);
  }
  const auto mid = levels.begin() + static_cast<std::ptrdiff_t>(levels.size() / 2);
  std::nth_element(levels.begin(), mid, levels.end());
  if (levels.size() % 2 != 0) return *mid;
  return 0.5 * (*mid + *std::max_element(levels.begin(), mid));
}

}  // namespace

double HannScalloping(double offset) {
  return 20.0 * std::log10(HannMagnitude(offset));
}

PeakEstimate EstimatePeak(std::span<const double, kBins> logPower, double CentreFreq,
                          double SampleRate) {
  PeakSearch search;
  for (int d = 0; d < kDisplayBins; ++d) search.Step(logPower[DisplayBin(d)], d);

  PeakEstimate e;
  e.PeakIndex = search.PeakIndex;
  if (!(search.PeakLevel > kFloorLevel)) {
    // No bin has power: nothing to interpolate, and the floor is all there is.
    e.PeakFreq = DisplayFrequency(e.PeakIndex, CentreFreq, SampleRate);
    e.PeakLevel = kFloorLevel * kDecibelsPerBel;
    e.NoiseLevel = e.PeakLevel;
    return e;
  }
  // The neighbours of a bin at the display's edge are bins the display does not show, but the
  // spectrum has them.
  const int bin = DisplayBin(e.PeakIndex);
  const std::array<double, kLobeBins> m = {
      RelativeMagnitude(logPower[(bin + kBins - 1) % kBins], search.PeakLevel), 1.0,
      RelativeMagnitude(logPower[(bin + 1) % kBins], search.PeakLevel)};
  e.Offset = std::clamp(FittedOffset(m), -1.0, 1.0);
  e.PeakFreq = CentreFreq + (e.PeakIndex - kCentreIndex + e.Offset) * SampleRate / kBins;
  e.PeakLevel = search.PeakLevel * kDecibelsPerBel - HannScalloping(e.Offset);
  e.NoiseLevel = NoiseFloor(logPower, e.PeakIndex) * kDecibelsPerBel;
  e.Snr = e.PeakLevel - e.NoiseLevel;
  return e;
}

}  // namespace analysis
