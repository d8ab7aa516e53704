#pragma once
// The station's writes go through this seam, so that a disk that fills or a folder that goes
// away can be tried in tests. Every call returns the error text, or nothing when it worked.

#include <optional>
#include <string>

namespace station {

using FileError = std::optional<std::string>;

struct FileIdentity {
  unsigned long long device = 0;
  unsigned long long inode = 0;
  bool operator==(const FileIdentity&) const = default;
};

class FileSystem {
 public:
  virtual ~FileSystem() = default;
  // Creates the directory (and its parents); an existing directory is fine.
  virtual FileError MakeDirectory(const std::string& path) = 0;
  // Nothing when path is a directory of this user's that nobody else can write into.
  virtual FileError CheckOwnDirectory(const std::string& path) = 0;
  // Creates one directory in an existing one, or takes the one there when it is a real
  // directory of this user's (not a link, not another user's).
  virtual FileError MakeSubdirectory(const std::string& path) = 0;
  // Adds data at the end (creating the file); a failed append leaves the file as it was.
  virtual FileError Append(const std::string& path, const std::string& data) = 0;
  // The whole file replaced at once (see platform::WriteWholeFile): a reader sees the old
  // file or the new one, never half of one; on failure the old file stays.
  virtual FileError Replace(const std::string& path, const std::string& data) = 0;
  // Size [bytes] of a regular file; nullopt when there is none.
  virtual std::optional<long long> FileSize(const std::string& path) = 0;
  // The identity (device and inode) of the file at path; nullopt when there is none.
  virtual std::optional<FileIdentity> Identity(const std::string& path) = 0;
};

// The real one: POSIX calls on regular files, none of them opened through a link or
// blocking on a FIFO; temporary files get unpredictable names (see regular_file.h).
class PosixFileSystem final : public FileSystem {
 public:
  FileError MakeDirectory(const std::string& path) override;
  FileError CheckOwnDirectory(const std::string& path) override;
  FileError MakeSubdirectory(const std::string& path) override;
  FileError Append(const std::string& path, const std::string& data) override;
  FileError Replace(const std::string& path, const std::string& data) override;
  std::optional<long long> FileSize(const std::string& path) override;
  std::optional<FileIdentity> Identity(const std::string& path) override;
};

}  // namespace station
