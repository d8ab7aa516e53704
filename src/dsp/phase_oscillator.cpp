/*
 * Shifts a real signal in frequency by multiplying it with a rotating phasor built from two table
 * lookups. The phase is kept between calls to Mix, so successive blocks join without a jump, even
 * when the step changes.
 */
#include "phase_oscillator.h"

#include <cmath>
#include <numbers>

namespace board {

PhaseOscillator::PhaseOscillator() {
  const double coarseStep = 2.0 * std::numbers::pi / static_cast<double>(kTableSize);
  const double fineStep = coarseStep / static_cast<double>(kTableSize);
  for (std::size_t i = 0; i < kTableSize; ++i) {
    coarseCos_[i] = std::cos(coarseStep * static_cast<double>(i));
    coarseSin_[i] = std::sin(coarseStep * static_cast<double>(i));
    fineCos_[i] = std::cos(fineStep * static_cast<double>(i));
    fineSin_[i] = std::sin(fineStep * static_cast<double>(i));
  }
}

void PhaseOscillator::Mix(const double* in, std::size_t n, double* re, double* im) {
  std::uint32_t phase = phase_;
  for (std::size_t i = 0; i < n; ++i) {
    // The mask keeps phase below 2^24, so both indices stay within the tables; phase 4099 gives hi
    // = 1 and lo = 3.
    const std::uint32_t hi = phase >> 12;
    const std::uint32_t lo = phase & (kTableSize - 1);
    // The angle-sum formulas join the coarse and fine angles.
    const double c = coarseCos_[hi] * fineCos_[lo] - coarseSin_[hi] * fineSin_[lo];
    const double s = coarseSin_[hi] * fineCos_[lo] + coarseCos_[hi] * fineSin_[lo];
    re[i] = in[i] * c;
    im[i] = -in[i] * s;
    phase = (phase + step_) & kPhaseMask;
  }
  phase_ = phase;
}

}  // namespace board
