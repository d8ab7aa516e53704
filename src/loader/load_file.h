#pragma once
// The byte-stream file the reader works on: read up to k bytes, seek to an absolute offset.
// A load file is opened for one boot and closed (destroyed) before the boot returns.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace loader {

class LoadFile {
 public:
  virtual ~LoadFile() = default;
  // Reads up to `count` bytes; returns how many were read, or -1 when the file system
  // reports an error.
  virtual std::int64_t Read(std::uint8_t* data, std::size_t count) = 0;
  // Moves to an absolute byte offset; false if the file cannot seek there.
  virtual bool Seek(std::uint64_t offset) = 0;
};

// Opens a regular file for reading; nullptr when it is missing, unreadable or not a
// regular file (a directory, a device).
std::unique_ptr<LoadFile> OpenDiskLoadFile(const std::string& fileName);

// A load file held in memory (tests, the fuzz target).
class MemoryLoadFile final : public LoadFile {
 public:
  explicit MemoryLoadFile(std::vector<std::uint8_t> bytes) : bytes_(std::move(bytes)) {}
  std::int64_t Read(std::uint8_t* data, std::size_t count) override;
  bool Seek(std::uint64_t offset) override;
  // Seeks made so far, and the bytes read (for tests of what the reader touches).
  int seeks() const { return seeks_; }
  std::size_t bytesRead() const { return bytesRead_; }

 private:
  std::vector<std::uint8_t> bytes_;
  std::size_t position_ = 0;
  int seeks_ = 0;
  std::size_t bytesRead_ = 0;
};

using LoadFileOpener = std::function<std::unique_ptr<LoadFile>(const std::string& fileName)>;

}  // namespace loader
