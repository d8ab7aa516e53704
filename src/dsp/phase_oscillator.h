#pragma once
// The mixer's oscillator: a 24-bit phase accumulator stepped once per input sample, 2^24 steps
// a turn. exp(-i*phase) comes from two 4096-entry tables (top and low 12 bits of the phase),
// whose product is exact to double precision, so the mixer adds no spurs of its own.

#include <array>
#include <cstddef>
#include <cstdint>

namespace board {

constexpr std::uint32_t kPhaseBits = 24;
constexpr std::uint32_t kPhaseMask = (1u << kPhaseBits) - 1;

class PhaseOscillator {
 public:
  PhaseOscillator();
  // Phase step per input sample; only its low 24 bits count.
  void SetStep(std::uint32_t step) { step_ = step & kPhaseMask; }
  std::uint32_t Step() const { return step_; }
  std::uint32_t Phase() const { return phase_; }
  // re[i] + i*im[i] = in[i] * exp(-i * 2pi * phase / 2^24), stepping the phase after each.
  void Mix(const double* in, std::size_t n, double* re, double* im);

 private:
  static constexpr std::size_t kTableSize = 4096;
  std::array<double, kTableSize> coarseCos_, coarseSin_, fineCos_, fineSin_;
  std::uint32_t step_ = 0;
  std::uint32_t phase_ = 0;
};

}  // namespace board
