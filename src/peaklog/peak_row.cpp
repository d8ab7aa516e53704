#include "peak_row.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cstdio>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <string_view>

#include "filter_delay.h"

namespace peaklog {
namespace {

constexpr int kHzDecimals = 9;
constexpr int kDbDecimals = 3;
constexpr platform::Micros kMicrosPerMilli = 1000;

__extension__ typedef unsigned __int128 Wide;

// Each field of a row is written into one buffer, appended to the text at the end; no field
// is longer than this.
constexpr int kFieldChars = 64;

// Copies [from, to) to p.
char* Put(char* p, const char* from, const char* to) {
  std::copy(from, to, p);
  return p + (to - from);
}

// v to `decimals` (at most 9) decimals as std::to_chars writes it, the exact binary value
// rounded to the nearest, by integer arithmetic: |v| = m / 2^s, and m · 10^decimals (under
// 2^83) shifted down by s with the remainder telling the rounding. None where it does not
// say: a tie (to_chars' own rule then), a value too large, too small or not finite.
char* PutFixedByIntegers(char* p, double v, int decimals) {
  const double a = std::fabs(v);
  if (!(a < 1e9) || (a != 0.0 && a < 1e-12)) return nullptr;
  std::uint64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  std::uint64_t q = 0;
  if (a != 0.0) {
    // A normal double (1e-12 <= a < 1e9): a = m / 2^shift with its 53-bit significand m.
    const auto bits = std::bit_cast<std::uint64_t>(a);
    const int exponent = static_cast<int>(bits >> 52);
    const std::uint64_t m = (bits & ((std::uint64_t{1} << 52) - 1)) | (std::uint64_t{1} << 52);
    const int shift = 1075 - exponent;  // 23 < shift < 94
    const Wide n = static_cast<Wide>(m) * scale;
    const Wide whole = n >> shift;  // under 10^18
    const Wide rest = n - (whole << shift);
    const Wide half = static_cast<Wide>(1) << (shift - 1);
    if (rest == half) return nullptr;
    q = static_cast<std::uint64_t>(whole) + (rest > half ? 1 : 0);
  }
  if (std::signbit(v)) *p++ = '-';
  p = std::to_chars(p, p + 20, q / scale).ptr;
  if (decimals > 0) {
    *p++ = '.';
    std::uint64_t f = q % scale;
    for (int i = decimals - 1; i >= 0; --i) {
      p[i] = static_cast<char>('0' + f % 10);
      f /= 10;
    }
    p += decimals;
  }
  return p;
}

char* PutFixed(char* p, double v, int decimals) {
  if (char* end = PutFixedByIntegers(p, v, decimals)) return end;
  char buf[kFieldChars];
  const auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::fixed, decimals);
  return Put(p, buf, r.ec == std::errc() ? r.ptr : buf);
}

// Shortest text that reads back as the same number: the scan widths' rates are 100 / 2^k.
char* PutShortest(char* p, double v) {
  // A whole number under 10^4 is its digits (the exponent form is never shorter).
  if (v > 0.0 && v < 1e4 && v == std::floor(v)) return std::to_chars(p, p + 5, static_cast<int>(v)).ptr;
  char buf[kFieldChars];
  const auto r = std::to_chars(buf, buf + sizeof buf, v);
  return Put(p, buf, r.ec == std::errc() ? r.ptr : buf);
}

// Floor division, so that times before 1970 still name the second they fall in.
platform::Micros FloorDiv(platform::Micros a, platform::Micros b) {
  const platform::Micros q = a / b;
  // Division truncates toward zero, so -1 / 1000000 gives 0 and is corrected to -1.
  return (a % b != 0 && (a < 0) != (b < 0)) ? q - 1 : q;
}

// The text by the C library, for any time it can name.
char* PutLibraryIsoText(char* p, platform::Micros utc, bool micros) {
  const platform::Micros secs = FloorDiv(utc, platform::kMicrosPerSecond);
  const auto fraction = utc - secs * platform::kMicrosPerSecond;
  const std::time_t t = static_cast<std::time_t>(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[kFieldChars];
  if (micros) {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%06dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(fraction));
  } else {
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900,
                  tm.tm_mon + 1, tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec,
                  static_cast<int>(fraction / kMicrosPerMilli));
  }
  return Put(p, buf, buf + std::strlen(buf));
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
char* PutIsoText(char* p, platform::Micros utc, bool micros) {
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
  if (year < 0 || year > 9999) return PutLibraryIsoText(p, utc, micros);
  char buf[] = "0000-00-00T00:00:00.000000Z";
  PutDigits(buf + 4, year, 4);
  PutDigits(buf + 7, month, 2);
  PutDigits(buf + 10, day, 2);
  PutDigits(buf + 13, second / 3600, 2);
  PutDigits(buf + 16, second / 60 % 60, 2);
  PutDigits(buf + 19, second % 60, 2);
  if (micros) {
    PutDigits(buf + 26, fraction, 6);
    return Put(p, buf, buf + 27);
  }
  PutDigits(buf + 23, fraction / kMicrosPerMilli, 3);
  buf[23] = 'Z';
  return Put(p, buf, buf + 24);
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
  char buf[kFieldChars];
  return std::string(buf, PutIsoText(buf, utc, false));
}

std::string UtcMicrosText(platform::Micros utc) {
  char buf[kFieldChars];
  return std::string(buf, PutIsoText(buf, utc, true));
}

void AppendPeakLine(std::string& out, const PeakRow& row) {
  char line[16 * kFieldChars];
  char* p = PutIsoText(line, row.Utc, false);
  *p++ = ',';
  p = PutFixed(p, row.CentreFreq, kHzDecimals);
  *p++ = ',';
  p = PutShortest(p, row.SampleRate);
  *p++ = ',';
  p = PutFixed(p, row.PeakFreq, kHzDecimals);
  *p++ = ',';
  p = PutFixed(p, row.PeakLevel, kDbDecimals);
  *p++ = ',';
  p = PutFixed(p, row.NoiseLevel, kDbDecimals);
  *p++ = ',';
  p = PutFixed(p, row.Snr, kDbDecimals);
  constexpr std::string_view kTracked = ",tracked,", kAcquired = ",acquired,";
  p = row.Tracked ? Put(p, kTracked.begin(), kTracked.end()) : Put(p, kAcquired.begin(), kAcquired.end());
  p = PutIsoText(p, row.WindowUtc, true);
  *p++ = '\n';
  out.append(line, p);
}

std::string PeakLine(const PeakRow& row) {
  std::string line;
  AppendPeakLine(line, row);
  return line;
}

}  // namespace peaklog
