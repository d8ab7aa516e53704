/*
 * Reads and sets terminal rates by fetching the whole termios2 structure, so that a change of rate
 * leaves the other settings alone.
 */
#include "termios_rate.h"

#include <asm/termbits.h>
#include <sys/ioctl.h>

namespace platform {

std::optional<std::uint32_t> ReadTermiosRate(int fd) {
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return std::nullopt;
  return t.c_ospeed;
}

std::optional<std::uint32_t> WriteArbitraryTermiosRate(int fd, std::uint32_t bitsPerSecond) {
  termios2 t{};
  if (::ioctl(fd, TCGETS2, &t) != 0) return std::nullopt;
  // Old rate bits, output and input, must go first or they would mix with BOTHER.
  t.c_cflag &= ~static_cast<tcflag_t>(CBAUD | (CBAUD << IBSHIFT));
  t.c_cflag |= BOTHER | (BOTHER << IBSHIFT);
  t.c_ispeed = bitsPerSecond;
  t.c_ospeed = bitsPerSecond;
  if (::ioctl(fd, TCSETS2, &t) != 0) return std::nullopt;
  return ReadTermiosRate(fd);
}

}  // namespace platform
