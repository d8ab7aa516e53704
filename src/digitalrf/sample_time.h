#pragma once
// Digital RF keeps time as an integer sample index: seconds since 1970-01-01T00:00:00Z
// (leap seconds ignored) times a rational sample rate. These are the conversions between
// that index, milliseconds and the names of the subdirectories and files that hold it.

#include <cstdint>
#include <string>

namespace digitalrf {

struct SampleRate {
  std::uint64_t numerator = 10;   // [samples] per `denominator` seconds
  std::uint64_t denominator = 1;  // [s]
  double Hz() const { return double(numerator) / double(denominator); }
};

// The first sample at or after `ms` [ms since the epoch].
std::int64_t FirstSampleAtOrAfterMs(std::int64_t ms, SampleRate rate);
// The sample's time rounded down to whole milliseconds / seconds.
std::int64_t SampleToMs(std::int64_t sample, SampleRate rate);
std::int64_t SampleToSeconds(std::int64_t sample, SampleRate rate);
// The sample index of a whole second.
std::int64_t SecondsToSample(std::int64_t seconds, SampleRate rate);

// The start [ms] of the file window that holds `sample`.
std::int64_t FileStartMs(std::int64_t sample, SampleRate rate, std::int64_t fileCadenceMs);
// The most samples a file window can hold.
std::int64_t SamplesPerFile(SampleRate rate, std::int64_t fileCadenceMs);

// "2024-01-01T00-00-00": the UTC subdirectory that holds `sample`.
std::string SubdirectoryName(std::int64_t sample, SampleRate rate, std::int64_t subdirCadenceSecs);
// "rf@1704067200.000.h5" for a file window starting at `startMs`.
std::string RfFileName(std::int64_t startMs);
// UTC "%Y-%m-%dT%H-%M-%S" of whole seconds since the epoch.
std::string UtcDirectoryTime(std::int64_t seconds);
// UTC "%Y-%m-%d" of whole seconds since the epoch.
std::string UtcDate(std::int64_t seconds);

// Floor division for negative numerators too.
inline std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
  std::int64_t q = a / b;
  if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
  return q;
}

}  // namespace digitalrf
