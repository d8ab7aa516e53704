#include "peak_row.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <ctime>

#include "filter_delay.h"

namespace peaklog {
namespace {

constexpr int kHzDecimals = 9;
constexpr int kDbDecimals = 3;
constexpr platform::Micros kMicrosPerMilli = 1000;

__extension__ typedef unsigned __int128 Wide;

// v to `decimals` (at most 9) decimals as std::to_chars writes it, the exact binary value
// rounded to the nearest, by integer arithmetic: |v| = m / 2^s, and m · 10^decimals (under
// 2^83) shifted down by s with the remainder telling the rounding. False where it does not
// say: a tie (to_chars' own rule then), a value too large, too small or not finite.
bool AppendFixedByIntegers(std::string& out, double v, int decimals) {
  const double a = std::fabs(v);
  if (!(a < 1e9) || (a != 0.0 && a < 1e-12)) return false;
  std::uint64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  Wide q = 0;
  if (a != 0.0) {
    int exponent = 0;
    const double fraction = std::frexp(a, &exponent);  // a = fraction · 2^exponent
    const auto m = static_cast<std::uint64_t>(std::ldexp(fraction, 53));
    const int shift = 53 - exponent;  // a = m / 2^shift, 23 < shift < 94
    const Wide n = static_cast<Wide>(m) * scale;
    q = n >> shift;
    const Wide rest = n - (q << shift);
    const Wide half = static_cast<Wide>(1) << (shift - 1);
    if (rest == half) return false;
    if (rest > half) ++q;
  }
  char buf[32];
  char* p = buf;
  if (std::signbit(v)) *p++ = '-';
  p = std::to_chars(p, buf + sizeof buf, static_cast<std::uint64_t>(q / scale)).ptr;
  if (decimals > 0) {
    *p++ = '.';
    std::uint64_t f = static_cast<std::uint64_t>(q % scale);
    for (int i = decimals - 1; i >= 0; --i) {
      p[i] = static_cast<char>('0' + f % 10);
      f /= 10;
    }
    p += decimals;
  }
  out.append(buf, p);
  return true;
}

void AppendFixed(std::string& out, double v, int decimals) {
  if (AppendFixedByIntegers(out, v, decimals)) return;
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  out.append(buf, r.ec == std::errc() ? r.ptr : buf);
}

// Shortest text that reads back as the same number: the scan widths' rates are 100 / 2^k.
void AppendShortest(std::string& out, double v) {
  char buf[64];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  out.append(buf, r.ec == std::errc() ? r.ptr : buf);
}

// Floor division, so that times before 1970 still name the second they fall in.
platform::Micros FloorDiv(platform::Micros a, platform::Micros b) {
  const platform::Micros q = a / b;
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The text by the C library, for any time it can name.
std::string LibraryIsoText(platform::Micros utc, bool micros) {
  const platform::Micros secs = FloorDiv(utc, platform::kMicrosPerSecond);
  const auto fraction = utc - secs * platform::kMicrosPerSecond;
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  if (micros) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(fraction));
  } else {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(fraction / kMicrosPerMilli));
  }
  return buf;
}

// `digits` decimal digits of v, leading zeros kept, ending before `end`.
void PutDigits(char* end, std::int64_t v, int digits) {
  for (int i = 0; i < digits; ++i) {
    *--end = static_cast<char>('0' + v % 10);
    v /= 10;
  }
}

// The same text by arithmetic (a peak log writes two a row, and the library's formatting
// would cost more than the row's measurement): the civil date of a day count after Howard
// Hinnant's days_from_civil inverse, for the years 0000..9999; the library for any other.
std::string IsoText(platform::Micros utc, bool micros) {
  const platform::Micros secs = FloorDiv(utc, platform::kMicrosPerSecond);
  const std::int64_t fraction = utc - secs * platform::kMicrosPerSecond;
  constexpr std::int64_t kSecondsPerDay = 86'400;
  const std::int64_t days = FloorDiv(secs, kSecondsPerDay);
  const std::int64_t second = secs - days * kSecondsPerDay;
  // Days since 0000-03-01, in eras of 400 years (146097 days).
  const std::int64_t z = days + 719'468;
  const std::int64_t era = FloorDiv(z, 146'097);
  const std::int64_t doe = z - era * 146'097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36'524 - doe / 146'096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
  const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
  if (year < 0 || year > 9999) return LibraryIsoText(utc, micros);
  char buf[] = "0000-00-00T00:00:00.000000Z";
  PutDigits(buf + 4, year, 4);
  PutDigits(buf + 7, month, 2);
  PutDigits(buf + 10, day, 2);
  PutDigits(buf + 13, second / 3600, 2);
  PutDigits(buf + 16, second / 60 % 60, 2);
  PutDigits(buf + 19, second % 60, 2);
  if (micros) {
    PutDigits(buf + 26, fraction, 6);
    return std::string(buf, 27);
  }
  PutDigits(buf + 23, fraction / kMicrosPerMilli, 3);
  buf[23] = 'Z';
  return std::string(buf, 24);
}

constexpr double kBaseRate = 100.0;         // [samples/s] at scan-width code 0
constexpr int kMaxCode = 5;
constexpr double kWindowMiddle = 127.5;     // [sample periods] before the newest sample

}  // namespace

int ScanWidthCodeOf(double SampleRate) {
  if (!(SampleRate > 0.0)) return 0;
  const long code = std::lround(std::log2(kBaseRate / SampleRate));
  return static_cast<int>(std::clamp<long>(code, 0, kMaxCode));
}

platform::Micros WindowCentreDelay(double SampleRate) {
  if (!(SampleRate > 0.0)) return 0;
  const double seconds =
      kWindowMiddle / SampleRate + board::OutputDelay(ScanWidthCodeOf(SampleRate));
  return static_cast<platform::Micros>(std::llround(seconds * platform::kMicrosPerSecond));
}

PeakRow MakePeakRow(platform::Micros utc, platform::Micros windowUtc, double CentreFreq,
                    double SampleRate, const analysis::PeakEstimate& peak, bool valid) {
  PeakRow row{utc, CentreFreq, SampleRate, peak.PeakFreq, peak.PeakLevel, peak.NoiseLevel, peak.Snr};
  row.Tracked = peak.Tracked;
  row.Valid = valid && peak.Measured;
  row.WindowUtc = windowUtc;
  return row;
}

std::string UtcText(platform::Micros utc) {
  return IsoText(utc, false);
}

std::string UtcMicrosText(platform::Micros utc) {
  return IsoText(utc, true);
}

std::string PeakLine(const PeakRow& row) {
  std::string line = UtcText(row.Utc);
  line += ',';
  AppendFixed(line, row.CentreFreq, kHzDecimals);
  line += ',';
  AppendShortest(line, row.SampleRate);
  line += ',';
  AppendFixed(line, row.PeakFreq, kHzDecimals);
  line += ',';
  AppendFixed(line, row.PeakLevel, kDbDecimals);
  line += ',';
  AppendFixed(line, row.NoiseLevel, kDbDecimals);
  line += ',';
  AppendFixed(line, row.Snr, kDbDecimals);
  line += row.Tracked ? ",tracked," : ",acquired,";
  line += UtcMicrosText(row.WindowUtc);
  line += '\n';
  return line;
}

}  // namespace peaklog
