#pragma once
// The PC's time-of-day counter: 1193182 / 65536 ticks a second (about 18.2), of which only the
// low 16 bits are used. The ticks are counted from the steady clock, not from the time of day,
// so that midnight, a change of daylight saving time or a step of the wall clock cannot stretch
// or cut short a wait; waits only ever compare counts.

#include <cstdint>

#include "clock.h"

namespace platform {

constexpr std::int64_t kTickNumerator = 1'193'182;  // PIT input clock [Hz]
constexpr std::int64_t kTickDenominator = 65'536;   // PIT divisor per tick

class TickClock {
 public:
  explicit TickClock(Clock& clock) : clock_(clock) {}
  // Low 16 bits of the ticks counted on the steady clock.
  std::uint16_t Ticks() const;
  // Monotonic time [µs] at which Ticks() next changes.
  Micros NextTickBoundary() const;
  Clock& clock() const { return clock_; }

 private:
  Clock& clock_;
};

// A deadline on the 16-bit count: set n ticks ahead, passed once the count has reached it,
// across the count's wrap too (for deadlines less than half the count's range ahead).
class TickDeadline {
 public:
  void Set(std::uint16_t now, std::uint16_t ticks) {
    at_ = static_cast<std::uint16_t>(now + ticks);
  }
  bool Passed(std::uint16_t now) const {
    return static_cast<std::int16_t>(static_cast<std::uint16_t>(now - at_)) >= 0;
  }

 private:
  std::uint16_t at_ = 0;  // [ticks]
};

// Whole ticks from the clock's origin to a time t [µs] (floor, also for t < 0).
std::int64_t TicksAt(Micros t);
// First time [µs] at which TicksAt reaches `ticks`.
Micros TickBoundary(std::int64_t ticks);

}  // namespace platform
