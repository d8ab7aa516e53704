#pragma once
// The wall clock as the device reports name it: when a gap began, when a device went away.

#include <string>

#include "clock.h"

namespace platform {

// [µs since 1970] the system's wall clock now.
Micros WallClockNow();
// "2027-01-03 01:02:03.456 UTC" of a time [µs since 1970].
std::string UtcMillisText(Micros utc);

}  // namespace platform
