#include "sample_time.h"

#include <cstdio>
#include <ctime>

namespace digitalrf {
namespace {

// Products of a sample index, 1000 and a rate's terms overflow 64 bits at MHz rates.
__extension__ typedef __int128 Wide;

Wide FloorDivWide(Wide a, Wide b) {
  Wide q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

Wide CeilDivWide(Wide a, Wide b) { return -FloorDivWide(-a, b); }

std::string FormatUtc(std::int64_t seconds, const char* format) {
  const std::time_t t = static_cast<std::time_t>(seconds);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char text[64];
  std::strftime(text, sizeof text, format, &tm);
  return text;
}

}  // namespace

std::int64_t FirstSampleAtOrAfterMs(std::int64_t ms, SampleRate rate) {
  return static_cast<std::int64_t>(
      CeilDivWide(Wide(ms) * Wide(rate.numerator), Wide(rate.denominator) * 1000));
}

std::int64_t SampleToMs(std::int64_t sample, SampleRate rate) {
  return static_cast<std::int64_t>(
      FloorDivWide(Wide(sample) * Wide(rate.denominator) * 1000, Wide(rate.numerator)));
}

std::int64_t SampleToSeconds(std::int64_t sample, SampleRate rate) {
  return static_cast<std::int64_t>(
      FloorDivWide(Wide(sample) * Wide(rate.denominator), Wide(rate.numerator)));
}

std::int64_t SecondsToSample(std::int64_t seconds, SampleRate rate) {
  return static_cast<std::int64_t>(
      CeilDivWide(Wide(seconds) * Wide(rate.numerator), Wide(rate.denominator)));
}

std::int64_t FileStartMs(std::int64_t sample, SampleRate rate, std::int64_t fileCadenceMs) {
  return FloorDiv(SampleToMs(sample, rate), fileCadenceMs) * fileCadenceMs;
}

std::int64_t SamplesPerFile(SampleRate rate, std::int64_t fileCadenceMs) {
  return static_cast<std::int64_t>(
      CeilDivWide(Wide(fileCadenceMs) * Wide(rate.numerator), Wide(rate.denominator) * 1000));
}

std::string SubdirectoryName(std::int64_t sample, SampleRate rate, std::int64_t subdirCadenceSecs) {
  const std::int64_t seconds = SampleToSeconds(sample, rate);
  return UtcDirectoryTime(FloorDiv(seconds, subdirCadenceSecs) * subdirCadenceSecs);
}

std::string RfFileName(std::int64_t startMs) {
  char text[64];
  std::snprintf(text, sizeof text, "rf@%lld.%03lld.h5", static_cast<long long>(FloorDiv(startMs, 1000)),
                static_cast<long long>(startMs - FloorDiv(startMs, 1000) * 1000));
  return text;
}

std::string UtcDirectoryTime(std::int64_t seconds) { return FormatUtc(seconds, "%Y-%m-%dT%H-%M-%S"); }

std::string UtcDate(std::int64_t seconds) { return FormatUtc(seconds, "%Y-%m-%d"); }

}  // namespace digitalrf
