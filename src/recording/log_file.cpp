/*
 * Gathers decoded words in memory and writes them to a file, cutting a failed write back to whole
 * words. Create opens the file, LogWord fills the buffer, and Flush and Close both empty it
 * through WritePending; an fd_ of -1 means logging is off. A failure in Flush waits for TakeError,
 * while one in Close is returned directly.
 */
#include "log_file.h"

#include <fcntl.h>
#include <unistd.h>

#include "regular_file.h"

#include <cerrno>
#include <cstring>
#include <utility>

namespace dsplink {

LogFile::~LogFile() {
  Close();
}

std::optional<std::string> LogFile::Create(const std::string& path) {
  Close();
  error_.reset();
  std::string error;
  platform::FileDescriptor fd = platform::OpenRegularForWriting(path, /*truncate=*/true, error);
  if (!fd.valid()) return "Unable to create the log file " + error;
  fd_ = fd.release();
  path_ = path;
  fileBytes_ = 0;
  written_ = 0;
  return std::nullopt;
}

bool LogFile::WritePending(std::string& error) {
  std::size_t done = 0;
  if (!platform::WriteAll(fd_, pending_.data(), pending_.size(), &done)) {
    const int err = errno;
    error = "Unable to write the log file " + path_ + ": " + std::strerror(err);
    // A part of a word must not stay: the file ends at its last whole word.
    fileBytes_ += done - done % kBytesPerWord;
    written_ += done / kBytesPerWord;
    // With 4 of 6 bytes written, fileBytes_ grows by 3 and the stray fourth byte is cut off here.
    if (::ftruncate(fd_, static_cast<off_t>(fileBytes_)) != 0) {
      error += " (and its last word could not be cut off)";
    }
    pending_.clear();
    return false;
  }
  fileBytes_ += done;
  written_ += pending_.size() / kBytesPerWord;
  pending_.clear();
  return true;
}

void LogFile::Flush() {
  if (fd_ < 0 || pending_.empty()) return;
  std::string error;
  if (WritePending(error)) return;
  ::close(fd_);
  fd_ = -1;
  if (!error_) error_ = error;
}

std::optional<std::string> LogFile::TakeError() {
  return std::exchange(error_, std::nullopt);
}

std::optional<std::string> LogFile::Close() {
  if (fd_ < 0) return std::nullopt;
  std::string error;
  bool ok = WritePending(error);
  // fd_ is cleared whatever close returns; an earlier write error takes precedence over one from
  // close.
  if (::close(std::exchange(fd_, -1)) != 0 && ok) {
    ok = false;
    error = "Unable to close the log file " + path_ + ": " + std::strerror(errno);
  }
  if (ok) return std::nullopt;
  return error;
}

}  // namespace dsplink
