#pragma once
// Rows of unit carriers, exp(2πi f t) at t = sample / rate, one column per frequency: what the
// dump's --carriers compares against.

#include <cmath>
#include <complex>
#include <cstdint>
#include <vector>

inline std::vector<std::complex<float>> CarrierRows(std::int64_t sample, std::int64_t count,
                                                    const std::vector<double>& carriers, double rate = 10.0) {
  std::vector<std::complex<float>> rows;
  for (std::int64_t s = sample; s < sample + count; ++s)
    for (double f : carriers) {
      const long double cycles = static_cast<long double>(s) * f / rate;
      const double phase = 2 * M_PI * static_cast<double>(cycles - std::floor(cycles));
      rows.emplace_back(static_cast<float>(std::cos(phase)), static_cast<float>(std::sin(phase)));
    }
  return rows;
}
