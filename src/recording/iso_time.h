#pragma once
// ISO 8601 date and time with microseconds and a UTC offset, as the log's sidecar and the
// command line write them: 2026-12-24T12:00:00.013000+01:00 (or a "Z" for UTC).

#include <optional>
#include <string>
#include <string_view>

#include "clock.h"

namespace dsplink {

struct IsoTime {
  platform::Micros Utc = 0;  // [µs since 1970-01-01T00:00:00Z]
  int OffsetMinutes = 0;     // local time minus UTC [min]
  bool HasOffset = false;    // the text carried "Z" or an offset
  platform::Micros Local() const { return Utc + OffsetMinutes * 60 * platform::kMicrosPerSecond; }
};

// YYYY-MM-DDTHH:MM:SS.ffffff±HH:MM of the local time (UTC + offset).
std::string FormatIsoTime(platform::Micros utc, int offsetMinutes);
// YYYY-MM-DD, then optionally THH:MM[:SS[.f...]] (a blank may stand for the T), then
// optionally Z or ±HH[:MM]; without one the time is UTC. Nothing may follow.
std::optional<IsoTime> ParseIsoTime(std::string_view text);

// Days since 1970-01-01 of a civil date, and back.
long long DaysFromCivil(int year, unsigned month, unsigned day);
void CivilFromDays(long long days, int& year, unsigned& month, unsigned& day);

}  // namespace dsplink
