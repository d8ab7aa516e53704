/*
 * Converts between microsecond UTC counts and ISO 8601 text, with day arithmetic of its own
 * instead of the C library's calendar calls. Formatting shifts UTC by the offset, splits it into
 * day and time of day, and names the day through CivilFromDays. Parsing walks one position through
 * the text with Digits and Take, checks the ranges, then builds the local time with DaysFromCivil
 * and subtracts the offset. No state is kept between calls.
 */
#include "iso_time.h"

#include <cctype>
#include <cstdio>

namespace dsplink {
namespace {

using platform::kMicrosPerDay;
using platform::kMicrosPerSecond;
using platform::Micros;

constexpr Micros kMicrosPerMinute = 60 * kMicrosPerSecond;

// Reads exactly `digits` decimal digits at text[pos].
bool Digits(std::string_view text, std::size_t& pos, int digits, int& value) {
  if (pos + static_cast<std::size_t>(digits) > text.size()) return false;
  value = 0;
  for (int i = 0; i < digits; ++i) {
    const char c = text[pos + static_cast<std::size_t>(i)];
    if (!std::isdigit(static_cast<unsigned char>(c))) return false;
    value = value * 10 + (c - '0');
  }
  pos += static_cast<std::size_t>(digits);
  return true;
}

// On a mismatch pos stays where it is, so callers can try one optional separator after another.
bool Take(std::string_view text, std::size_t& pos, char c) {
  if (pos < text.size() && text[pos] == c) {
    ++pos;
    return true;
  }
  return false;
}

unsigned DaysInMonth(int year, unsigned month) {
  static constexpr unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
  return month == 2 && leap ? 29 : kDays[month - 1];
}

}  // namespace

// Years are counted from March, so a leap day falls at the year's end and one formula covers the
// month lengths; eras of 400 years have 146097 days. 1970-01-01 becomes year 1969, era 4, year 369
// of the era, day 306: 584388 + 135080 - 719468 = 0.
long long DaysFromCivil(int year, unsigned month, unsigned day) {
  const int y = year - (month <= 2);
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const unsigned yoe = static_cast<unsigned>(y - era * 400);
  const unsigned doy = (153 * (month > 2 ? month - 3 : month + 9) + 2) / 5 + day - 1;
  const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + static_cast<long long>(doe) - 719468;
}

void CivilFromDays(long long days, int& year, unsigned& month, unsigned& day) {
  days += 719468;
  const long long era = (days >= 0 ? days : days - 146096) / 146097;
  const unsigned doe = static_cast<unsigned>(days - era * 146097);
  // Takes the leap days out before dividing by 365: day 135080 of an era gives (135080 - 92 + 3 -
  // 0) / 365 = 369.
  const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const unsigned mp = (5 * doy + 2) / 153;
  day = doy - (153 * mp + 2) / 5 + 1;
  month = mp < 10 ? mp + 3 : mp - 9;
  year = static_cast<int>(static_cast<long long>(yoe) + era * 400 + (month <= 2));
}

std::string FormatIsoTime(Micros utc, int offsetMinutes) {
  const Micros local = utc + offsetMinutes * kMicrosPerMinute;
  long long days = local / kMicrosPerDay;
  Micros inDay = local % kMicrosPerDay;
  // Division truncates toward zero, so times before 1970 need a floor: -1 µs becomes day -1 at
  // 23:59:59.999999.
  if (inDay < 0) {
    inDay += kMicrosPerDay;
    --days;
  }
  int year;
  unsigned month, day;
  CivilFromDays(days, year, month, day);
  const long long secs = inDay / kMicrosPerSecond;
  // The sign is printed apart from the size, because -30 / 60 is 0 and would lose it: -30 gives
  // -00:30.
  const int off = offsetMinutes < 0 ? -offsetMinutes : offsetMinutes;
  char text[64];
  std::snprintf(text, sizeof text, "%04d-%02u-%02uT%02lld:%02lld:%02lld.%06lld%c%02d:%02d", year,
                month, day, secs / 3600, secs / 60 % 60, secs % 60,
                static_cast<long long>(inDay % kMicrosPerSecond), offsetMinutes < 0 ? '-' : '+',
                off / 60, off % 60);
  return text;
}

std::optional<IsoTime> ParseIsoTime(std::string_view text) {
  std::size_t pos = 0;
  int year, month, day, hour = 0, minute = 0, second = 0;
  if (!Digits(text, pos, 4, year) || !Take(text, pos, '-') || !Digits(text, pos, 2, month) ||
      !Take(text, pos, '-') || !Digits(text, pos, 2, day))
    return std::nullopt;
  // The month is tested first because DaysInMonth indexes a table of twelve with it.
  if (month < 1 || month > 12 || day < 1 ||
      static_cast<unsigned>(day) > DaysInMonth(year, static_cast<unsigned>(month)))
    return std::nullopt;
  Micros fraction = 0;
  if (Take(text, pos, 'T') || Take(text, pos, ' ')) {
    if (!Digits(text, pos, 2, hour) || !Take(text, pos, ':') || !Digits(text, pos, 2, minute))
      return std::nullopt;
    if (Take(text, pos, ':')) {
      if (!Digits(text, pos, 2, second)) return std::nullopt;
      if (Take(text, pos, '.') || Take(text, pos, ',')) {
        // Weight of the next digit in µs: .5 gives 500000. After six digits it is 0, so further
        // ones are accepted but cut off.
        Micros scale = 100000;
        int digits = 0;
        while (pos < text.size() && std::isdigit(static_cast<unsigned char>(text[pos]))) {
          fraction += (text[pos++] - '0') * scale;
          scale /= 10;
          ++digits;
        }
        if (digits == 0) return std::nullopt;
      }
    }
    if (hour > 23 || minute > 59 || second > 59) return std::nullopt;
  }
  IsoTime t;
  if (Take(text, pos, 'Z')) {
    t.HasOffset = true;
  } else if (pos < text.size() && (text[pos] == '+' || text[pos] == '-')) {
    const int sign = text[pos++] == '-' ? -1 : 1;
    int oh, om = 0;
    if (!Digits(text, pos, 2, oh)) return std::nullopt;
    // +01:30, +0130 and +01 are all accepted.
    if (Take(text, pos, ':')) {
      if (!Digits(text, pos, 2, om)) return std::nullopt;
    } else if (pos < text.size()) {
      if (!Digits(text, pos, 2, om)) return std::nullopt;
    }
    if (oh > 14 || om > 59) return std::nullopt;
    t.HasOffset = true;
    t.OffsetMinutes = sign * (oh * 60 + om);
  }
  if (pos != text.size()) return std::nullopt;
  const Micros local = DaysFromCivil(year, static_cast<unsigned>(month), static_cast<unsigned>(day)) *
                           kMicrosPerDay +
                       ((hour * 60LL + minute) * 60 + second) * kMicrosPerSecond + fraction;
  t.Utc = local - t.OffsetMinutes * kMicrosPerMinute;
  return t;
}

}  // namespace dsplink
