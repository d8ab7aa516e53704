/*
 * Turns a UTC time in microseconds into day, log, picture and grab names and joins them under an
 * output root. Results depend only on the arguments, and the disk is never touched, so callers
 * must create folders and check for existing files themselves. A day path takes its folder and
 * file name from the same time, so the two agree on the date.
 */
#include "output_layout.h"

#include <cstdio>
#include <ctime>

namespace station {
namespace {

constexpr platform::Micros kMicrosPerDay = platform::kMicrosPerDay;

std::tm UtcFields(platform::Micros utc) {
  // Integer division truncates toward zero, so times before 1970 are shifted first to round down:
  // -1 µs becomes second -1, not 0.
  const std::time_t seconds = static_cast<std::time_t>(
      (utc >= 0 ? utc : utc - platform::kMicrosPerSecond + 1) / platform::kMicrosPerSecond);
  std::tm fields{};
  ::gmtime_r(&seconds, &fields);
  return fields;
}

std::string Joined(const std::string& root, const std::string& name) {
  // Without a root the name stays relative; a slash before it would make it absolute.
  if (root.empty()) return name;
  return root.back() == '/' ? root + name : root + "/" + name;
}

}  // namespace

platform::Micros UtcDayStart(platform::Micros utc) {
  // The remainder of a negative time is negative; adding a day and reducing again brings it into
  // the day's range.
  const platform::Micros into = ((utc % kMicrosPerDay) + kMicrosPerDay) % kMicrosPerDay;
  return utc - into;
}

std::string DayName(platform::Micros utc) {
  const std::tm t = UtcFields(utc);
  char text[64];  // room for any int the fields could hold
  std::snprintf(text, sizeof text, "%04d-%02d-%02d", t.tm_year + 1900, t.tm_mon + 1, t.tm_mday);
  return text;
}

std::string GrabName(platform::Micros utc) {
  const std::tm t = UtcFields(utc);
  char text[96];  // room for any int the fields could hold
  std::snprintf(text, sizeof text, "%04d%02d%02dT%02d%02dZ.png", t.tm_year + 1900, t.tm_mon + 1,
                t.tm_mday, t.tm_hour, t.tm_min);
  return text;
}

// grabMinutes must not be zero, since it divides. With 10, 12:30 exactly gives 12:40, and 23:55
// gives the next midnight.
platform::Micros NextGrabTime(platform::Micros utc, int grabMinutes) {
  const platform::Micros period = grabMinutes * kMicrosPerMinute;
  const platform::Micros day = UtcDayStart(utc);
  // Periods divide the day, so counting from midnight keeps them on the clock's marks.
  return day + ((utc - day) / period + 1) * period;
}

std::string DayFolder(const std::string& root, platform::Micros utc) {
  return Joined(root, DayName(utc));
}

namespace {
std::string SegmentName(platform::Micros utc, int segment, const char* extension) {
  // Appended in steps: GCC 12 at -O3 warns falsely (-Wrestrict) at "text" + std::string.
  std::string name = DayName(utc);
  // Segments 0 and 1 would share the plain name, so counting starts at 1.
  if (segment > 1) {
    name += '-';
    name += std::to_string(segment);
  }
  name += extension;
  return name;
}
}  // namespace

std::string DayLogPath(const std::string& root, platform::Micros utc, int segment) {
  return Joined(DayFolder(root, utc), SegmentName(utc, segment, ".log"));
}

std::string DayPeaksPath(const std::string& root, platform::Micros utc) {
  return Joined(DayFolder(root, utc), DayName(utc) + ".csv");
}

std::string DayPicturePath(const std::string& root, platform::Micros utc, int segment) {
  return Joined(DayFolder(root, utc), SegmentName(utc, segment, ".png"));
}

// Times within the same minute give the same path.
std::string GrabPath(const std::string& root, platform::Micros utc) {
  return Joined(DayFolder(root, utc), GrabName(utc));
}

std::string RootPath(const std::string& root, const std::string& name) {
  return Joined(root, name);
}

}  // namespace station
