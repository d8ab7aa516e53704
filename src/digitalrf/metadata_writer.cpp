/*
 * Stores metadata records in HDF5 files, one group per sample and one dataset per field, and reads
 * them back into a map. Constructing a MetadataWriter creates or verifies the properties file;
 * each Write then adds new field names to that file before it stores the record in the file of its
 * time window. The in-memory list of names mirrors the properties file and must stay sorted.
 * ReadMetadata works apart from the writer: it takes the file name prefix from the properties
 * file, walks the subdirectories and rebuilds each value from the type and rank of its dataset.
 */
#include "metadata_writer.h"

#include <algorithm>
#include <cstring>
#include <filesystem>

#include "hdf5_handle.h"

namespace digitalrf {
namespace fs = std::filesystem;

namespace {

// Bytes per field name slot. Writing and reading both use it, so their buffers have the same
// layout.
constexpr std::size_t kFieldNameLength = 128;

Handle Scalar() { return Handle(Check(H5Screate(H5S_SCALAR), "a scalar space"), H5Sclose); }

// Without maximum dimensions the length is fixed at n. Zero is allowed and gives an empty dataset.
Handle Vector(std::size_t n) {
  const hsize_t dims[1] = {n};
  return Handle(Check(H5Screate_simple(1, dims, nullptr), "a vector space"), H5Sclose);
}

// The alternative held by the variant picks the stored type and shape, and ReadField works back
// from these. A float is kept at 4 bytes and a double at 8 so that each returns as the same
// alternative.
void WriteField(hid_t group, const std::string& name, const MetadataValue& value) {
  // Callers use the returned handle as a temporary inside the H5Dwrite call, so the dataset stays
  // open for the write and closes at the end of that statement.
  auto dataset = [&](hid_t fileType, const Handle& space) {
    return Handle(Check(H5Dcreate2(group, name.c_str(), fileType, space.get(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
                        "creating field " + name),
                  H5Dclose);
  };
  const std::string what = "writing field " + name;
  if (const auto* text = std::get_if<std::string>(&value)) {
    Handle type = VariableString();
    Handle space = Scalar();
    // For variable-length strings HDF5 expects an array of char pointers, so the address of this
    // pointer is passed, not the text.
    const char* pointer = text->c_str();
    Check(H5Dwrite(dataset(type.get(), space).get(), type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, &pointer), what);
  } else if (const auto* f = std::get_if<float>(&value)) {
    Handle space = Scalar();
    Check(H5Dwrite(dataset(H5T_IEEE_F32LE, space).get(), H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, f), what);
  } else if (const auto* d = std::get_if<double>(&value)) {
    Handle space = Scalar();
    Check(H5Dwrite(dataset(H5T_IEEE_F64LE, space).get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, d), what);
  } else if (const auto* i = std::get_if<std::int64_t>(&value)) {
    Handle space = Scalar();
    Check(H5Dwrite(dataset(H5T_STD_I64LE, space).get(), H5T_NATIVE_INT64, H5S_ALL, H5S_ALL, H5P_DEFAULT, i), what);
  } else if (const auto* values = std::get_if<std::vector<double>>(&value)) {
    Handle space = Vector(values->size());
    Check(H5Dwrite(dataset(H5T_IEEE_F64LE, space).get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT,
                   values->data()), what);
  } else if (const auto* texts = std::get_if<std::vector<std::string>>(&value)) {
    Handle type = VariableString();
    Handle space = Vector(texts->size());
    std::vector<const char*> pointers;
    // The pointers refer to the strings inside the variant, which must stay unchanged until the
    // write is done.
    for (const auto& t : *texts) pointers.push_back(t.c_str());
    Check(H5Dwrite(dataset(type.get(), space).get(), type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, pointers.data()), what);
  }
}

// Returns false, with value untouched, for more than one dimension or a class other than string,
// float or integer. Rank 0 gives a single value and rank 1 a vector. A name that is not a dataset
// makes OpenDataset throw, which ReadMetadata catches field by field.
bool ReadField(hid_t group, const std::string& name, MetadataValue& value) {
  Handle dataset = OpenDataset(group, name);
  Handle type(Check(H5Dget_type(dataset.get()), "a field's type"), H5Tclose);
  Handle space(Check(H5Dget_space(dataset.get()), "a field's space"), H5Sclose);
  const int rank = H5Sget_simple_extent_ndims(space.get());
  if (rank > 1) return false;
  // A scalar has no dimensions to ask for, so it counts as one element and shares the string code
  // with vectors.
  hsize_t n = 1;
  if (rank == 1) H5Sget_simple_extent_dims(space.get(), &n, nullptr);
  const H5T_class_t kind = H5Tget_class(type.get());
  if (kind == H5T_STRING) {
    std::vector<std::string> texts;
    if (H5Tis_variable_str(type.get()) > 0) {
      Handle memType = VariableString();
      std::vector<char*> pointers(n, nullptr);
      Check(H5Dread(dataset.get(), memType.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, pointers.data()), "reading " + name);
      for (char* p : pointers) texts.emplace_back(p ? p : "");
      // HDF5 allocated each string during the read; they are released here, after the copies into
      // texts.
      H5Dvlen_reclaim(memType.get(), space.get(), H5P_DEFAULT, pointers.data());
    } else {
      const std::size_t size = H5Tget_size(type.get());
      std::vector<char> buffer(size * n + 1, '\0');
      Check(H5Dread(dataset.get(), type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data()), "reading " + name);
      // Fixed strings lie back to back: with size 4 the second starts at byte 4. strnlen stops at
      // the slot's end because a string that fills its slot may have no NUL.
      for (hsize_t k = 0; k < n; ++k) texts.emplace_back(buffer.data() + k * size, strnlen(buffer.data() + k * size, size));
    }
    if (rank == 0) value = texts.at(0); else value = texts;
    return true;
  }
  if (kind == H5T_FLOAT || kind == H5T_INTEGER) {
    // Numeric vectors come back as doubles whatever their stored type, since the variant has no
    // integer or float vector. HDF5 converts during the read.
    if (rank == 1) {
      std::vector<double> values(n);
      Check(H5Dread(dataset.get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, values.data()), "reading " + name);
      value = values;
    } else if (kind == H5T_INTEGER) {
      std::int64_t v = 0;
      Check(H5Dread(dataset.get(), H5T_NATIVE_INT64, H5S_ALL, H5S_ALL, H5P_DEFAULT, &v), "reading " + name);
      value = v;
    } else if (H5Tget_size(type.get()) == 4) {
      float v = 0;
      Check(H5Dread(dataset.get(), H5T_NATIVE_FLOAT, H5S_ALL, H5S_ALL, H5P_DEFAULT, &v), "reading " + name);
      value = v;
    } else {
      double v = 0;
      Check(H5Dread(dataset.get(), H5T_NATIVE_DOUBLE, H5S_ALL, H5S_ALL, H5P_DEFAULT, &v), "reading " + name);
      value = v;
    }
    return true;
  }
  return false;
}

// A file without a "fields" dataset yields an empty list, which makes the next Write list its
// names anew.
std::vector<std::string> ReadFieldNames(hid_t file) {
  std::vector<std::string> names;
  if (!HasLink(file, "fields")) return names;
  Handle dataset = OpenDataset(file, "fields");
  Handle space(Check(H5Dget_space(dataset.get()), "the fields' space"), H5Sclose);
  hsize_t n = 0;
  H5Sget_simple_extent_dims(space.get(), &n, nullptr);
  Handle text = FixedString(kFieldNameLength);
  Handle memType(Check(H5Tcreate(H5T_COMPOUND, kFieldNameLength), "the fields' type"), H5Tclose);
  // HDF5 matches compound members by name, so "column" must be the same here as in
  // WriteProperties.
  Check(H5Tinsert(memType.get(), "column", 0, text.get()), "the fields' column");
  std::vector<char> buffer(kFieldNameLength * n + 1, '\0');
  Check(H5Dread(dataset.get(), memType.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data()), "reading the fields");
  for (hsize_t k = 0; k < n; ++k)
    names.emplace_back(buffer.data() + k * kFieldNameLength, strnlen(buffer.data() + k * kFieldNameLength, kFieldNameLength));
  return names;
}

herr_t CollectName(hid_t, const char* name, const H5L_info_t*, void* data) {
  static_cast<std::vector<std::string>*>(data)->emplace_back(name);
  // Zero tells H5Literate to go on to the next link.
  return 0;
}

std::vector<std::string> Members(hid_t group) {
  std::vector<std::string> names;
  // Native order is whatever suits the file. That is enough here, because ReadMetadata puts both
  // samples and fields into sorted maps.
  H5Literate(group, H5_INDEX_NAME, H5_ITER_NATIVE, nullptr, CollectName, &names);
  return names;
}

}  // namespace

// An existing properties file must agree in both cadences, both parts of the rate and the file
// name, because these decide which file a sample belongs to and how its index maps to time. Its
// field names are then adopted, so that Write rewrites the file only for new ones.
MetadataWriter::MetadataWriter(std::string directory, MetadataProperties properties)
    : directory_(std::move(directory)), properties_(std::move(properties)) {
  std::error_code error;
  fs::create_directories(directory_, error);
  if (error) throw Error(directory_ + ": " + error.message());
  const std::string path = directory_ + "/" + kMetadataPropertiesFile;
  if (fs::exists(path)) {
    Handle file = OpenFile(path, false);
    const bool same = ReadIntegerAttribute(file.get(), "subdir_cadence_secs") == properties_.subdirCadenceSecs &&
                      ReadIntegerAttribute(file.get(), "file_cadence_secs") == properties_.fileCadenceSecs &&
                      ReadIntegerAttribute(file.get(), "sample_rate_numerator") ==
                          static_cast<std::int64_t>(properties_.rate.numerator) &&
                      ReadIntegerAttribute(file.get(), "sample_rate_denominator") ==
                          static_cast<std::int64_t>(properties_.rate.denominator) &&
                      ReadStringAttribute(file.get(), "file_name") == properties_.fileName;
    if (!same) throw Error(directory_ + " holds metadata of other cadences or rate");
    fields_ = ReadFieldNames(file.get());
  } else {
    // Writes the properties file at once with an empty field list, so ReadMetadata accepts the
    // directory even before the first record.
    WriteProperties({});
  }
}

// Builds the whole file under a temporary name and renames it over the old one, so the final path
// does not show a half-written file. fields_ changes last: if a step throws, the names still count
// as new and the next Write tries again.
void MetadataWriter::WriteProperties(const std::vector<std::string>& fields) {
  const std::string path = directory_ + "/" + kMetadataPropertiesFile;
  const std::string temporary = directory_ + "/tmp." + kMetadataPropertiesFile;
  // A leftover from an interrupted run must go first, as CreateFile refuses an existing path.
  fs::remove(temporary);
  {
    Handle file = CreateFile(temporary);
    WriteInt64Attribute(file.get(), "subdir_cadence_secs", properties_.subdirCadenceSecs);
    WriteInt64Attribute(file.get(), "file_cadence_secs", properties_.fileCadenceSecs);
    WriteInt64Attribute(file.get(), "sample_rate_numerator", static_cast<std::int64_t>(properties_.rate.numerator));
    WriteInt64Attribute(file.get(), "sample_rate_denominator", static_cast<std::int64_t>(properties_.rate.denominator));
    WriteStringAttribute(file.get(), "file_name", properties_.fileName);
    WriteStringAttribute(file.get(), "digital_metadata_version", kMetadataVersion);
    Handle text = FixedString(kFieldNameLength);
    Handle type(Check(H5Tcreate(H5T_COMPOUND, kFieldNameLength), "the fields' type"), H5Tclose);
    Check(H5Tinsert(type.get(), "column", 0, text.get()), "the fields' column");
    std::vector<char> buffer(kFieldNameLength * std::max<std::size_t>(fields.size(), 1), '\0');
    // Copies at most 127 bytes into each zero-filled slot, so the last byte stays NUL.
    for (std::size_t k = 0; k < fields.size(); ++k)
      std::strncpy(buffer.data() + k * kFieldNameLength, fields[k].c_str(), kFieldNameLength - 1);
    Handle space = Vector(fields.size());
    Handle dataset(Check(H5Dcreate2(file.get(), "fields", type.get(), space.get(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
                         "creating fields"), H5Dclose);
    if (!fields.empty())
      Check(H5Dwrite(dataset.get(), type.get(), H5S_ALL, H5S_ALL, H5P_DEFAULT, buffer.data()), "writing fields");
    // The dataset is closed before the file, since HDF5 keeps a file open while objects in it are.
    // Both closes are checked, so a failed last write throws before the rename.
    dataset.close("closing fields");
    file.close("closing " + temporary);
  }
  std::error_code error;
  fs::rename(temporary, path, error);
  if (error) throw Error(path + ": " + error.message());
  fields_ = fields;
}

void MetadataWriter::Write(std::int64_t sample, const MetadataRecord& record) {
  // Works on a copy, inserting each unknown name at its sorted place, which binary_search relies
  // on. fields_ itself is replaced only once WriteProperties has succeeded.
  std::vector<std::string> fields = fields_;
  for (const auto& [name, value] : record)
    if (!std::binary_search(fields.begin(), fields.end(), name)) fields.insert(std::upper_bound(fields.begin(), fields.end(), name), name);
  if (fields != fields_) WriteProperties(fields);

  const std::int64_t seconds = SampleToSeconds(sample, properties_.rate);
  // Rounds down to the start of the window. With the default cadences, second 93784 falls in the
  // file starting at 93600 (26 * 3600) and the subdirectory starting at 86400.
  const std::int64_t fileStart = FloorDiv(seconds, properties_.fileCadenceSecs) * properties_.fileCadenceSecs;
  const std::string subdirectory =
      directory_ + "/" + UtcDirectoryTime(FloorDiv(seconds, properties_.subdirCadenceSecs) * properties_.subdirCadenceSecs);
  std::error_code error;
  fs::create_directories(subdirectory, error);
  if (error) throw Error(subdirectory + ": " + error.message());
  const std::string path = subdirectory + "/" + properties_.fileName + "@" + std::to_string(fileStart) + ".h5";
  // Samples of one window share a file, so a later sample adds its group to the file already
  // there.
  Handle file = fs::exists(path) ? OpenFile(path, true) : CreateFile(path);
  const std::string groupName = std::to_string(sample);
  // The first record of a sample stays. The file handle closes itself on this return.
  if (HasLink(file.get(), groupName)) return;
  Handle group(Check(H5Gcreate2(file.get(), groupName.c_str(), H5P_DEFAULT, H5P_DEFAULT, H5P_DEFAULT),
                     path + ": creating group " + groupName), H5Gclose);
  for (const auto& [name, value] : record) WriteField(group.get(), name, value);
  // Closed in this order and checked, so that a failure while flushing reaches the caller instead
  // of being lost in a destructor.
  group.close(path + ": closing group");
  file.close(path + ": closing");
}

// The cadences are not needed: every subdirectory is visited, and the sample comes from the group
// name. A file that cannot be opened ends the whole read with an Error, whereas an unreadable
// field is only left out.
std::map<std::int64_t, MetadataRecord> ReadMetadata(const std::string& directory) {
  const std::string propertiesPath = directory + "/" + kMetadataPropertiesFile;
  if (!fs::is_regular_file(propertiesPath)) throw Error(directory + ": no " + kMetadataPropertiesFile);
  std::string prefix;
  {
    Handle file = OpenFile(propertiesPath, false);
    prefix = ReadStringAttribute(file.get(), "file_name");
  }
  std::map<std::int64_t, MetadataRecord> records;
  for (const auto& subdirectory : fs::directory_iterator(directory)) {
    if (!subdirectory.is_directory()) continue;
    for (const auto& entry : fs::directory_iterator(subdirectory.path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind(prefix + "@", 0) != 0 || entry.path().extension() != ".h5") continue;
      Handle file = OpenFile(entry.path().string(), false);
      for (const std::string& groupName : Members(file.get())) {
        char* end = nullptr;
        const long long sample = std::strtoll(groupName.c_str(), &end, 10);
        // The whole name must be a number: "120" is taken, "120x" is passed over.
        if (end == groupName.c_str() || *end != '\0') continue;
        Handle group(Check(H5Gopen2(file.get(), groupName.c_str(), H5P_DEFAULT), "opening group " + groupName), H5Gclose);
        MetadataRecord record;
        for (const std::string& field : Members(group.get())) {
          MetadataValue value;
          try {
            if (ReadField(group.get(), field, value)) record[field] = std::move(value);
          } catch (const Error&) {
            // A nested group or a kind of value this reader does not take.
          }
        }
        // A sample is kept even if none of its fields could be read; its record is then empty.
        records[sample] = std::move(record);
      }
    }
  }
  return records;
}

}  // namespace digitalrf
