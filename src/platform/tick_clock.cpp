#include "tick_clock.h"

namespace platform {
namespace {

// kTickNumerator ticks take exactly kCycle µs (65536 s). Splitting a time into whole cycles
// keeps every product below 2^63 however long the steady clock has run.
constexpr Micros kCycle = kMicrosPerSecond * kTickDenominator;

std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  const std::int64_t q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

}  // namespace

std::int64_t TicksAt(Micros t) {
  const std::int64_t cycles = FloorDiv(t, kCycle);
  const Micros within = t - cycles * kCycle;  // 0 <= within < kCycle
  return cycles * kTickNumerator + within * kTickNumerator / kCycle;
}

Micros TickBoundary(std::int64_t ticks) {
  const std::int64_t cycles = FloorDiv(ticks, kTickNumerator);
  const std::int64_t within = ticks - cycles * kTickNumerator;  // 0 <= within < kTickNumerator
  // Ceiling division: the first µs at which the floor in TicksAt reaches `ticks`.
  return cycles * kCycle + (within * kCycle + kTickNumerator - 1) / kTickNumerator;
}

std::uint16_t TickClock::Ticks() const {
  return static_cast<std::uint16_t>(TicksAt(clock_.Now()) & 0xFFFF);
}

Micros TickClock::NextTickBoundary() const {
  return TickBoundary(TicksAt(clock_.Now()) + 1);
}

}  // namespace platform
