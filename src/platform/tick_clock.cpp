#include "tick_clock.h"

namespace platform {

std::int64_t TicksAt(Micros timeOfDay) {
  // timeOfDay * 1193182 stays below 2^63 for a whole day.
  return timeOfDay * kTickNumerator / (kMicrosPerSecond * kTickDenominator);
}

std::uint16_t TickClock::Ticks() const {
  return static_cast<std::uint16_t>(TicksAt(clock_.TimeOfDay()) & 0xFFFF);
}

Micros TickClock::NextTickBoundary() const {
  const Micros tod = clock_.TimeOfDay();
  const std::int64_t next = TicksAt(tod) + 1;
  // First µs at which TicksAt reaches `next` (ceiling division).
  const std::int64_t scale = kMicrosPerSecond * kTickDenominator;
  const Micros at = (next * scale + kTickNumerator - 1) / kTickNumerator;
  return clock_.Now() + (at - tod);
}

}  // namespace platform
