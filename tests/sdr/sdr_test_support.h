#pragma once
// What the SDR tests share: the module path, waiting for a receiver's samples, and reading a
// carrier's frequency and phase off the board's samples.

#include <stdlib.h>

#include <chrono>
#include <cmath>
#include <complex>
#include <filesystem>
#include <numbers>
#include <thread>
#include <vector>

#include "sdr_receiver.h"
#include "temp_dir.h"

namespace sdrtest {

// Before the first SoapySDR call: only the modules in `dir` are loaded.
inline void UseModulesIn(const char* dir) {
  // An empty root of the test program's own, removed when the program ends.
  static const quenmark::testing::TempDir empty("qm-soapy-root-");
  setenv("SOAPY_SDR_ROOT", empty.Path().c_str(), 1);
  setenv("SOAPY_SDR_PLUGIN_PATH", dir, 1);
}

// Takes the receiver's samples until there are n (or 30 s have passed: a fault).
inline std::vector<double> Collect(sdr::SdrReceiver& receiver, std::size_t n) {
  std::vector<double> out;
  const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (out.size() < n && std::chrono::steady_clock::now() < until) {
    receiver.Take(out);
    if (out.size() < n) std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return out;
}

constexpr std::size_t kBlock = 160;  // [board samples] 20 ms: one phase reading

// The phase [rad] of a carrier near `hz` in each block of y (8000/s), unwrapped.
inline std::vector<double> Phases(const std::vector<double>& y, double hz, std::size_t from, std::size_t to) {
  std::vector<double> phases;
  double last = 0;
  for (std::size_t b = from; b + kBlock <= std::min(to, y.size()); b += kBlock) {
    std::complex<double> sum = 0;
    for (std::size_t n = b; n < b + kBlock; ++n) {
      sum += y[n] * std::polar(1.0, -2 * std::numbers::pi * hz * static_cast<double>(n) / 8000.0);
    }
    double p = std::arg(sum);
    if (!phases.empty()) p = last + std::remainder(p - last, 2 * std::numbers::pi);
    phases.push_back(p);
    last = p;
  }
  return phases;
}

// Least squares line through the phases: offset [Hz] from `hz`, and the phase at block 0.
struct Line {
  double offsetHz = 0;
  double phase0 = 0;
};
inline Line Fit(const std::vector<double>& phases) {
  double sx = 0, sy = 0, sxx = 0, sxy = 0;
  const auto n = static_cast<double>(phases.size());
  for (std::size_t k = 0; k < phases.size(); ++k) {
    const auto x = static_cast<double>(k);
    sx += x;
    sy += phases[k];
    sxx += x * x;
    sxy += x * phases[k];
  }
  const double slope = (n * sxy - sx * sy) / (n * sxx - sx * sx);
  return {slope / (2 * std::numbers::pi) * 8000.0 / kBlock, (sy - slope * sx) / n};
}

// The carrier's frequency [Hz] read over y[from, to).
inline double Frequency(const std::vector<double>& y, double hz, std::size_t from, std::size_t to) {
  return hz + Fit(Phases(y, hz, from, to)).offsetHz;
}

// Level [dB to full scale] of a carrier of `hz` over y[from, to).
inline double CarrierLevel(const std::vector<double>& y, double hz, std::size_t from, std::size_t to) {
  std::complex<double> sum = 0;
  for (std::size_t n = from; n < to; ++n) {
    sum += y[n] * std::polar(1.0, -2 * std::numbers::pi * hz * static_cast<double>(n) / 8000.0);
  }
  return 20 * std::log10(2 * std::abs(sum) / static_cast<double>(to - from) + 1e-30);
}

}  // namespace sdrtest
