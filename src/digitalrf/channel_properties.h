#pragma once
// A Digital RF channel's properties (drf_properties.h5): the element type, the cadences and
// the rate. Written once when a channel is made; a writer that reopens the channel checks that
// the file holds what it is about to write.

#include <cstdint>
#include <string>

#include "error.h"
#include "sample_time.h"

namespace digitalrf {

// The format version this writer produces.
inline constexpr const char* kFormatVersion = "2.6.0";
inline constexpr const char* kEpoch = "1970-01-01T00:00:00Z";
inline constexpr const char* kPropertiesFile = "drf_properties.h5";

struct ChannelProperties {
  SampleRate rate;
  std::int64_t subdirCadenceSecs = 86400;   // [s]
  std::int64_t fileCadenceMs = 3600000;     // [ms]
  int subchannels = 1;                      // complex float32 each
  int gzipLevel = 9;                        // 0: no compression
};

// Writes every attribute the format names onto `object` (the properties file's root, or a
// file's rf_data).
void WritePropertyAttributes(std::int64_t object, const ChannelProperties& properties);

// Writes `directory`/drf_properties.h5 (beside, then renamed).
void WriteChannelProperties(const std::string& directory, const ChannelProperties& properties);

// Reads `directory`/drf_properties.h5; throws Error when it is missing or not one.
// Only what a reader needs is required; the element must be complex float32.
ChannelProperties ReadChannelProperties(const std::string& directory);

// Empty when a reopened channel's properties allow writing `wanted`; otherwise what differs.
std::string PropertiesDifference(const ChannelProperties& existing, const ChannelProperties& wanted);

}  // namespace digitalrf
