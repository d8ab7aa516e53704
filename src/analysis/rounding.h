#pragma once
// Rounding to the nearest integer with a half going to the even neighbour, whatever the
// floating-point rounding mode.

#include <cmath>

namespace analysis {

inline double RoundHalfEven(double x) {
  const double below = std::floor(x);
  const double fraction = x - below;  // exact for the small values rounded here
  if (fraction < 0.5) return below;
  if (fraction > 0.5) return below + 1.0;
  return std::fmod(below, 2.0) == 0.0 ? below : below + 1.0;
}

}  // namespace analysis
