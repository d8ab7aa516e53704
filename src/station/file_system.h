#pragma once
// The station's writes go through this seam, so that a disk that fills or a folder that goes
// away can be tried in tests. Every call returns the error text, or nothing when it worked.

#include <optional>
#include <string>

namespace station {

using FileError = std::optional<std::string>;

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Creates the directory (and its parents); an existing directory is fine.
  virtual FileError MakeDirectory(const std::string& path) = 0;
  // The whole file, created or truncated.
  virtual FileError WriteFile(const std::string& path, const std::string& data) = 0;
  // Adds data at the end (creating the file); a failed append leaves the file as it was.
  virtual FileError Append(const std::string& path, const std::string& data) = 0;
  virtual FileError Rename(const std::string& from, const std::string& to) = 0;
  virtual void Remove(const std::string& path) = 0;
  // Size [bytes] of a regular file; nullopt when there is none.
  virtual std::optional<long long> FileSize(const std::string& path) = 0;
};

// The real one: POSIX calls on regular files.
class PosixFileSystem final : public FileSystem {
 public:
  FileError MakeDirectory(const std::string& path) override;
  FileError WriteFile(const std::string& path, const std::string& data) override;
  FileError Append(const std::string& path, const std::string& data) override;
  FileError Rename(const std::string& from, const std::string& to) override;
  void Remove(const std::string& path) override;
  std::optional<long long> FileSize(const std::string& path) override;
};

// Replaces path with data: written beside it as path + ".tmp", then renamed over it, so that a
// reader sees the old file or the new one, never half of one. On failure the old file stays.
FileError ReplaceFile(FileSystem& files, const std::string& path, const std::string& data);

}  // namespace station
