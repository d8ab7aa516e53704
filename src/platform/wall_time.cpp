/*
 * Reads the system's wall clock as a count of microseconds since 1970 and turns such a count into
 * UTC text, cutting the milliseconds rather than rounding them.
 */
#include "wall_time.h"

#include <chrono>
#include <cstdio>
#include <ctime>

namespace platform {

Micros WallClockNow() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

std::string UtcMillisText(Micros utc) {
  const std::time_t seconds = static_cast<std::time_t>(utc / kMicrosPerSecond);
  std::tm parts{};
  // Fills our own struct, where gmtime would use a shared static one.
  gmtime_r(&seconds, &parts);
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02d-%02d %02d:%02d:%02d.%03d UTC", parts.tm_year + 1900,
                parts.tm_mon + 1, parts.tm_mday, parts.tm_hour, parts.tm_min, parts.tm_sec,
                static_cast<int>(utc / 1000 % 1000));
  return text;
}

}  // namespace platform
