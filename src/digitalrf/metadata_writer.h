#pragma once
// A channel's Digital Metadata (ch0/metadata): dmd_properties.h5 and one file per file
// window holding one group per sample, named by its index, with a dataset per field. A value
// holds from its sample until the next one.

#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include "error.h"
#include "sample_time.h"

namespace digitalrf {

inline constexpr const char* kMetadataVersion = "2.5";
inline constexpr const char* kMetadataPropertiesFile = "dmd_properties.h5";

using MetadataValue = std::variant<std::string, float, double, std::int64_t, std::vector<double>,
                                   std::vector<std::string>>;
using MetadataRecord = std::map<std::string, MetadataValue>;

struct MetadataProperties {
  SampleRate rate;                        // of the sample indices (the rf channel's)
  std::int64_t subdirCadenceSecs = 86400; // [s]
  std::int64_t fileCadenceSecs = 3600;    // [s]
  std::string fileName = "metadata";
};

class MetadataWriter {
 public:
  // Makes `directory` and its properties file, or checks the one there (throws Error on
  // other cadences or rate).
  MetadataWriter(std::string directory, MetadataProperties properties);

  // Writes `record` at `sample`. A sample that already holds a record is left as it is.
  void Write(std::int64_t sample, const MetadataRecord& record);

 private:
  void WriteProperties(const std::vector<std::string>& fields);

  std::string directory_;
  MetadataProperties properties_;
  std::vector<std::string> fields_;  // sorted, as in dmd_properties.h5
};

// Reads every record of a channel's metadata directory, by sample. Fields of kinds this
// reader does not know are left out. Throws Error when the directory holds no metadata.
std::map<std::int64_t, MetadataRecord> ReadMetadata(const std::string& directory);

}  // namespace digitalrf
