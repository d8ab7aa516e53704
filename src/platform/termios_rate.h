#pragma once
// Line rates of a terminal device through the kernel's termios2 interface, which takes any
// rate (BOTHER), not only the B-constants of <termios.h>. Kept apart because the kernel's
// <asm/termbits.h> cannot be included together with <termios.h>.

#include <cstdint>
#include <optional>

namespace platform {

// The output rate [bit/s] the device runs at; nullopt when it cannot be read.
std::optional<std::uint32_t> ReadTermiosRate(int fd);
// Asks for `bitsPerSecond` in both directions as an arbitrary rate. Returns the output rate
// the driver then reports (a driver may clamp or refuse), nullopt when the call failed.
std::optional<std::uint32_t> WriteArbitraryTermiosRate(int fd, std::uint32_t bitsPerSecond);

}  // namespace platform
