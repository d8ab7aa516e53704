#pragma once
// What the uploader needs of the server: one logged-in session's file operations. Each
// throws UploadFailure, whose kind decides how the failure is told and retried.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace upload {

enum class FailureKind {
  Unreachable,  // no connection to the server
  HostKey,      // the server's host key is unknown or changed: nothing is sent
  Login,        // the server refused the station's key
  Connection,   // the connection broke or timed out after it was made
  Server,       // the server refused an operation (permissions, full disk)
  Local,        // the station's own files could not be read
};

class UploadFailure : public std::runtime_error {
 public:
  UploadFailure(FailureKind kind, const std::string& what)
      : std::runtime_error(what), kind_(kind) {}
  FailureKind kind() const { return kind_; }

 private:
  FailureKind kind_;
};

struct RemoteEntry {
  bool directory = false;
  std::uint64_t size = 0;  // [B]
};

class RemoteFile {
 public:
  virtual ~RemoteFile() = default;
  virtual void Write(const char* data, std::size_t size) = 0;
  // Closes it, reporting a failure to do so.
  virtual void Close() = 0;
};

class RemoteFiles {
 public:
  virtual ~RemoteFiles() = default;
  // nullopt when nothing is there.
  virtual std::optional<RemoteEntry> Stat(const std::string& path) = 0;
  // The names in a directory (without "." and "..").
  virtual std::vector<std::string> List(const std::string& dir) = 0;
  virtual void MakeDir(const std::string& path) = 0;
  virtual void Rename(const std::string& from, const std::string& to) = 0;
  // For writing from `offset` on: the file is made when missing and cut to nothing at 0.
  virtual std::unique_ptr<RemoteFile> OpenForWrite(const std::string& path,
                                                   std::uint64_t offset) = 0;
};

// Opens a logged-in session, or throws UploadFailure.
using RemoteConnector = std::function<std::unique_ptr<RemoteFiles>()>;

}  // namespace upload
