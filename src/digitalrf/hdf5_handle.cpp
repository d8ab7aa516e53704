/*
 * Wraps HDF5 identifiers in owning handles and turns negative library results into Error. A new
 * identifier passes through Check, or through a test of its own that names the path or dataset,
 * before a Handle takes it with its matching close function. Calls whose failure is an ordinary
 * answer, such as probing for a link, run through Quietly. The attribute writers all go through
 * WriteAttribute, and the readers check presence and type class before they read.
 */
#include "hdf5_handle.h"

#include <filesystem>

namespace digitalrf {
namespace {

// HDF5 prints its error stack for every failed call by default; the callers here report
// failures themselves, so the printing is off for the one call.
template <typename F>
auto Quietly(F call) {
  // The program's own error handler is saved and put back, so silence lasts for this one call. The
  // callable must return a value and not throw, since the restore comes after it.
  H5E_auto2_t function = nullptr;
  void* data = nullptr;
  H5Eget_auto2(H5E_DEFAULT, &function, &data);
  H5Eset_auto2(H5E_DEFAULT, nullptr, nullptr);
  auto result = call();
  H5Eset_auto2(H5E_DEFAULT, function, data);
  return result;
}

Handle Scalar() { return Handle(Check(H5Screate(H5S_SCALAR), "a scalar space"), H5Sclose); }

// An existing attribute is deleted first, because H5Acreate2 refuses a name in use and the new
// value may need another type, such as a longer string. HDF5 converts from memType to fileType
// while writing.
void WriteAttribute(hid_t object, const std::string& name, hid_t fileType, hid_t memType,
                    const void* value) {
  if (HasAttribute(object, name)) Check(H5Adelete(object, name.c_str()), "replacing " + name);
  Handle space = Scalar();
  Handle attribute(Check(H5Acreate2(object, name.c_str(), fileType, space.get(), H5P_DEFAULT, H5P_DEFAULT),
                         "creating attribute " + name),
                   H5Aclose);
  Check(H5Awrite(attribute.get(), memType, value), "writing attribute " + name);
}

}  // namespace

Handle& Handle::operator=(Handle&& other) noexcept {
  if (this != &other) {
    // The identifier held so far is closed before it is overwritten, or it would leak. Setting the
    // source to -1 below keeps its destructor from closing what now belongs here.
    reset();
    id_ = other.id_;
    closer_ = other.closer_;
    other.id_ = -1;
  }
  return *this;
}

void Handle::reset() {
  // The close status is dropped because the destructor comes through here and must not throw; use
  // close() where a failure matters.
  if (id_ >= 0 && closer_) Quietly([&] { return closer_(id_); });
  id_ = -1;
}

void Handle::close(const std::string& what) {
  if (id_ < 0) return;
  const herr_t status = Quietly([&] { return closer_(id_); });
  // Cleared before Check can throw, so the destructor does not close the same identifier again.
  id_ = -1;
  Check(status, what);
}

// Returns the identifier so that a call can be checked and wrapped in a Handle in one expression.
hid_t Check(hid_t id, const std::string& what) {
  if (id < 0) throw Error("HDF5 failed " + what);
  return id;
}

void Check(herr_t status, const std::string& what) {
  if (status < 0) throw Error("HDF5 failed " + what);
}

Handle OpenFile(const std::string& path, bool writable) {
  const hid_t id = Quietly([&] { return H5Fopen(path.c_str(), writable ? H5F_ACC_RDWR : H5F_ACC_RDONLY, H5P_DEFAULT); });
  if (id < 0) throw Error(path + ": not an HDF5 file that can be opened");
  return Handle(id, H5Fclose);
}

Handle CreateFile(const std::string& path) {
  // H5F_ACC_EXCL makes this fail when the path exists, so no file is overwritten.
  const hid_t id = Quietly([&] { return H5Fcreate(path.c_str(), H5F_ACC_EXCL, H5P_DEFAULT, H5P_DEFAULT); });
  if (id < 0) throw Error(path + ": cannot be created");
  return Handle(id, H5Fclose);
}

Handle OpenDataset(hid_t location, const std::string& name) {
  const hid_t id = Quietly([&] { return H5Dopen2(location, name.c_str(), H5P_DEFAULT); });
  if (id < 0) throw Error("no dataset " + name);
  return Handle(id, H5Dclose);
}

bool HasLink(hid_t location, const std::string& name) {
  // H5Lexists gives positive, zero or negative; a failed lookup therefore counts as no link.
  return Quietly([&] { return H5Lexists(location, name.c_str(), H5P_DEFAULT); }) > 0;
}

Handle FixedString(std::size_t length) {
  Handle type(Check(H5Tcopy(H5T_C_S1), "a string type"), H5Tclose);
  // The size includes the terminating NUL, so the text itself may take at most length - 1 bytes.
  Check(H5Tset_size(type.get(), length), "sizing a string type");
  Check(H5Tset_strpad(type.get(), H5T_STR_NULLTERM), "a string type's padding");
  return type;
}

Handle VariableString() {
  Handle type(Check(H5Tcopy(H5T_C_S1), "a string type"), H5Tclose);
  Check(H5Tset_size(type.get(), H5T_VARIABLE), "a variable string type");
  Check(H5Tset_cset(type.get(), H5T_CSET_UTF8), "a UTF-8 string type");
  return type;
}

Handle ComplexFloat32() {
  // Offsets 0 and 4 in 8 bytes match the real and imaginary parts of std::complex<float>, which
  // lets RfFile use this type for its memory buffer too.
  Handle type(Check(H5Tcreate(H5T_COMPOUND, 8), "the complex type"), H5Tclose);
  Check(H5Tinsert(type.get(), "r", 0, H5T_IEEE_F32LE), "the complex type's r");
  Check(H5Tinsert(type.get(), "i", 4, H5T_IEEE_F32LE), "the complex type's i");
  return type;
}

void WriteUint64Attribute(hid_t object, const std::string& name, std::uint64_t value) {
  WriteAttribute(object, name, H5T_STD_U64LE, H5T_NATIVE_UINT64, &value);
}

void WriteInt64Attribute(hid_t object, const std::string& name, std::int64_t value) {
  WriteAttribute(object, name, H5T_STD_I64LE, H5T_NATIVE_INT64, &value);
}

void WriteInt32Attribute(hid_t object, const std::string& name, std::int32_t value) {
  WriteAttribute(object, name, H5T_STD_I32LE, H5T_NATIVE_INT32, &value);
}

void WriteStringAttribute(hid_t object, const std::string& name, const std::string& value) {
  // One byte more for the NUL: "abc" is stored with size 4.
  Handle type = FixedString(value.size() + 1);
  WriteAttribute(object, name, type.get(), type.get(), value.c_str());
}

bool HasAttribute(hid_t object, const std::string& name) {
  return Quietly([&] { return H5Aexists(object, name.c_str()); }) > 0;
}

std::int64_t ReadIntegerAttribute(hid_t object, const std::string& name) {
  if (!HasAttribute(object, name)) throw Error("no attribute " + name);
  Handle attribute(Check(H5Aopen(object, name.c_str(), H5P_DEFAULT), "opening attribute " + name), H5Aclose);
  Handle type(Check(H5Aget_type(attribute.get()), "the type of " + name), H5Tclose);
  if (H5Tget_class(type.get()) != H5T_INTEGER) throw Error("attribute " + name + " is not an integer");
  std::int64_t value = 0;
  Check(H5Aread(attribute.get(), H5T_NATIVE_INT64, &value), "reading attribute " + name);
  return value;
}

std::string ReadStringAttribute(hid_t object, const std::string& name) {
  if (!HasAttribute(object, name)) throw Error("no attribute " + name);
  Handle attribute(Check(H5Aopen(object, name.c_str(), H5P_DEFAULT), "opening attribute " + name), H5Aclose);
  Handle type(Check(H5Aget_type(attribute.get()), "the type of " + name), H5Tclose);
  if (H5Tget_class(type.get()) != H5T_STRING) throw Error("attribute " + name + " is not a string");
  if (H5Tis_variable_str(type.get()) > 0) {
    char* text = nullptr;
    Handle memType = VariableString();
    Check(H5Aread(attribute.get(), memType.get(), &text), "reading attribute " + name);
    std::string value = text ? text : "";
    // HDF5 allocated the text during the read, so its own function must free it, after the copy.
    H5free_memory(text);
    return value;
  }
  const std::size_t size = H5Tget_size(type.get());
  // The extra zero byte ends the text even when the stored string fills its whole size without a
  // NUL.
  std::vector<char> buffer(size + 1, '\0');
  Check(H5Aread(attribute.get(), type.get(), buffer.data()), "reading attribute " + name);
  return std::string(buffer.data());
}

}  // namespace digitalrf
