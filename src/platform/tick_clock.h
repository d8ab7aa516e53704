#pragma once
// The PC's time-of-day counter: 1193182 / 65536 ticks a second (about 18.2) since local
// midnight, of which only the low 16 bits are used.

#include <cstdint>

#include "clock.h"

namespace platform {

constexpr std::int64_t kTickNumerator = 1'193'182;  // PIT input clock [Hz]
constexpr std::int64_t kTickDenominator = 65'536;   // PIT divisor per tick

class TickClock {
 public:
  explicit TickClock(Clock& clock) : clock_(clock) {}
  // Low 16 bits of the ticks counted since local midnight.
  std::uint16_t Ticks() const;
  // Monotonic time [µs] at which Ticks() next changes.
  Micros NextTickBoundary() const;
  Clock& clock() const { return clock_; }

 private:
  Clock& clock_;
};

// Ticks since midnight at a time of day [µs].
std::int64_t TicksAt(Micros timeOfDay);

}  // namespace platform
