#pragma once
// Small RAII and attribute helpers over the HDF5 C library. Every failure becomes a
// digitalrf::Error naming what was being done, with HDF5's own error stack kept off stderr.
// The library (Debian's serial build) is used from one thread at a time.

#include <hdf5.h>

#include <cstdint>
#include <stdexcept>
#include <string>
#include <vector>

#include "error.h"

namespace digitalrf {

// An HDF5 identifier closed by the function that fits its kind.
class Handle {
 public:
  using Closer = herr_t (*)(hid_t);
  Handle() = default;
  Handle(hid_t id, Closer closer) : id_(id), closer_(closer) {}
  ~Handle() { reset(); }
  Handle(Handle&& other) noexcept : id_(other.id_), closer_(other.closer_) { other.id_ = -1; }
  Handle& operator=(Handle&& other) noexcept;
  Handle(const Handle&) = delete;
  Handle& operator=(const Handle&) = delete;

  hid_t get() const { return id_; }
  bool valid() const { return id_ >= 0; }
  void reset();
  // Closes now and reports a failed close (a file's last write happens there).
  void close(const std::string& what);

 private:
  hid_t id_ = -1;
  Closer closer_ = nullptr;
};

// Checks an HDF5 result: negative means failure.
hid_t Check(hid_t id, const std::string& what);
void Check(herr_t status, const std::string& what);

Handle OpenFile(const std::string& path, bool writable);
Handle CreateFile(const std::string& path);
Handle OpenDataset(hid_t location, const std::string& name);
bool HasLink(hid_t location, const std::string& name);

// Fixed-length NUL-terminated ASCII, as the format's string attributes are.
Handle FixedString(std::size_t length);
// Variable-length UTF-8, as metadata strings are.
Handle VariableString();
// The complex element: {r, i} of little-endian float32.
Handle ComplexFloat32();

void WriteUint64Attribute(hid_t object, const std::string& name, std::uint64_t value);
void WriteInt64Attribute(hid_t object, const std::string& name, std::int64_t value);
void WriteInt32Attribute(hid_t object, const std::string& name, std::int32_t value);
void WriteStringAttribute(hid_t object, const std::string& name, const std::string& value);

bool HasAttribute(hid_t object, const std::string& name);
std::int64_t ReadIntegerAttribute(hid_t object, const std::string& name);
std::string ReadStringAttribute(hid_t object, const std::string& name);

}  // namespace digitalrf
