/*
 * Stores a channel's fixed properties as HDF5 attributes and checks them when they are read back
 * or compared. WriteChannelProperties makes the file under a temporary name and leaves its
 * contents to WritePropertyAttributes, which needs just an open object's identifier.
 * ReadChannelProperties turns those attributes back into a ChannelProperties and refuses unusable
 * values. PropertiesDifference compares two such values in memory and touches no file.
 */
#include "channel_properties.h"

#include <filesystem>

#include "hdf5_handle.h"

// The header passes identifiers as std::int64_t, so the cast back to hid_t must lose nothing.
static_assert(sizeof(hid_t) == sizeof(std::int64_t), "HDF5 identifiers are 64-bit");

namespace digitalrf {
namespace {

constexpr const char* kTimeDescription =
    "All times in this format are in number of samples since the epoch in the epoch "
    "attribute. The first sample time will be sample_rate * UTC time at first sample. "
    "Attribute init_utc_timestamp records this init UTC time so that a conversion to any "
    "other time is possible given the number of leapseconds since init_utc_timestamp.";

}  // namespace

// The first five values describe one real or imaginary part of a sample, 4 bytes wide, not the
// 8-byte complex pair. They are constants because the element type is fixed; the cadences, rate
// and subchannel count come from `p`.
void WritePropertyAttributes(std::int64_t object, const ChannelProperties& p) {
  const hid_t id = static_cast<hid_t>(object);
  WriteUint64Attribute(id, "H5Tget_class", 1);
  WriteUint64Attribute(id, "H5Tget_size", 4);
  WriteUint64Attribute(id, "H5Tget_order", 0);
  WriteUint64Attribute(id, "H5Tget_precision", 32);
  WriteUint64Attribute(id, "H5Tget_offset", 0);
  WriteUint64Attribute(id, "subdir_cadence_secs", static_cast<std::uint64_t>(p.subdirCadenceSecs));
  WriteUint64Attribute(id, "file_cadence_millisecs", static_cast<std::uint64_t>(p.fileCadenceMs));
  WriteUint64Attribute(id, "sample_rate_numerator", p.rate.numerator);
  WriteUint64Attribute(id, "sample_rate_denominator", p.rate.denominator);
  WriteInt32Attribute(id, "is_complex", 1);
  WriteInt32Attribute(id, "num_subchannels", p.subchannels);
  WriteInt32Attribute(id, "is_continuous", 0);
  WriteStringAttribute(id, "epoch", kEpoch);
  WriteStringAttribute(id, "digital_rf_time_description", kTimeDescription);
  WriteStringAttribute(id, "digital_rf_version", kFormatVersion);
}

void WriteChannelProperties(const std::string& directory, const ChannelProperties& properties) {
  const std::string path = directory + "/" + kPropertiesFile;
  const std::string temporary = directory + "/tmp." + kPropertiesFile;
  // Clears what an interrupted run may have left; remove does nothing when there is no such file.
  std::filesystem::remove(temporary);
  {
    Handle file = CreateFile(temporary);
    WritePropertyAttributes(file.get(), properties);
    // The file is closed before the rename, so the final name appears only once the contents are
    // complete.
    file.close("closing " + temporary);
  }
  std::error_code error;
  std::filesystem::rename(temporary, path, error);
  if (error) throw Error(path + ": " + error.message());
}

ChannelProperties ReadChannelProperties(const std::string& directory) {
  const std::string path = directory + "/" + kPropertiesFile;
  if (!std::filesystem::is_regular_file(path)) throw Error(directory + ": no " + kPropertiesFile + " (not a Digital RF channel)");
  Handle file = OpenFile(path, false);
  const hid_t root = file.get();
  ChannelProperties p;
  // Errors from the attribute reads don't know the file, so they are rethrown with its path in
  // front.
  try {
    p.subdirCadenceSecs = ReadIntegerAttribute(root, "subdir_cadence_secs");
    p.fileCadenceMs = ReadIntegerAttribute(root, "file_cadence_millisecs");
    p.rate.numerator = static_cast<std::uint64_t>(ReadIntegerAttribute(root, "sample_rate_numerator"));
    p.rate.denominator = static_cast<std::uint64_t>(ReadIntegerAttribute(root, "sample_rate_denominator"));
    // Optional: a file without this attribute is read as having one subchannel. is_complex below
    // may also be absent, but if present it must be 1.
    p.subchannels = HasAttribute(root, "num_subchannels")
                        ? static_cast<int>(ReadIntegerAttribute(root, "num_subchannels")) : 1;
    if (HasAttribute(root, "is_complex") && ReadIntegerAttribute(root, "is_complex") != 1)
      throw Error("the samples are not complex");
  } catch (const Error& e) {
    throw Error(path + ": " + e.what());
  }
  // The file cadence is tested for being positive before it is used as a divisor. A subdirectory
  // must hold a whole number of files: 86400 s is 86400000 ms, which 3600000 divides into 24,
  // while 7000000 leaves 2400000 and is refused. gzipLevel is not read and keeps its default.
  if (p.subdirCadenceSecs <= 0 || p.fileCadenceMs <= 0 || p.rate.numerator == 0 ||
      p.rate.denominator == 0 || p.subchannels < 1 || (p.subdirCadenceSecs * 1000) % p.fileCadenceMs != 0)
    throw Error(path + ": cadences or rate out of range");
  return p;
}

// Returns the first difference found, in the order rate, cadences, subchannels. gzipLevel is not
// compared, so a channel can be reopened with another compression level.
std::string PropertiesDifference(const ChannelProperties& existing, const ChannelProperties& wanted) {
  auto differs = [](const char* name, auto a, auto b) {
    return std::string(name) + " is " + std::to_string(a) + ", not " + std::to_string(b);
  };
  // Cross-multiplying compares the rates as fractions without rounding: 10/1 and 20/2 both give 20
  // and count as equal.
  if (existing.rate.numerator * wanted.rate.denominator != wanted.rate.numerator * existing.rate.denominator)
    return differs("the sample rate numerator", existing.rate.numerator, wanted.rate.numerator);
  if (existing.subdirCadenceSecs != wanted.subdirCadenceSecs)
    return differs("subdir_cadence_secs", existing.subdirCadenceSecs, wanted.subdirCadenceSecs);
  if (existing.fileCadenceMs != wanted.fileCadenceMs)
    return differs("file_cadence_millisecs", existing.fileCadenceMs, wanted.fileCadenceMs);
  if (existing.subchannels != wanted.subchannels)
    return differs("num_subchannels", existing.subchannels, wanted.subchannels);
  return {};
}

}  // namespace digitalrf
