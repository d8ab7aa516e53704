#pragma once
// Where the station's files go and when grabs are due, all in UTC: a folder per UTC day
// (YYYY-MM-DD/) holding that day's raw log, sidecar, peak CSV, grabs (YYYYMMDDTHHMMZ.png) and
// its dopplergram; latest.png and latest.csv beside the day folders.

#include <string>

#include "clock.h"

namespace station {

inline constexpr char kLatestPicture[] = "latest.png";
inline constexpr char kLatestPeaks[] = "latest.csv";
inline constexpr platform::Micros kMicrosPerMinute = 60 * platform::kMicrosPerSecond;

// The UTC day of a time [µs since 1970]: its first µs.
platform::Micros UtcDayStart(platform::Micros utc);
// "2026-12-24".
std::string DayName(platform::Micros utc);
// "20261224T1230Z.png": the grab taken at `utc`, to the minute.
std::string GrabName(platform::Micros utc);
// The first whole multiple of grabMinutes of the UTC day strictly after `utc`.
platform::Micros NextGrabTime(platform::Micros utc, int grabMinutes);

// Paths under the output directory `root`.
std::string DayFolder(const std::string& root, platform::Micros utc);
// DAY/DAY.log, and DAY/DAY-n.log for the day's n-th raw log (after a restart, a lost port or
// a full disk: a log that has data is never written over).
std::string DayLogPath(const std::string& root, platform::Micros utc, int segment = 1);
std::string DayPeaksPath(const std::string& root, platform::Micros utc);  // DAY/DAY.csv
// DAY/DAY.png, DAY/DAY-n.png: the dopplergram of the day's n-th raw log.
std::string DayPicturePath(const std::string& root, platform::Micros utc, int segment = 1);
std::string GrabPath(const std::string& root, platform::Micros utc);  // DAY/GRAB.png
std::string RootPath(const std::string& root, const std::string& name);

}  // namespace station
