/*
 * Writes buffered bytes to a log file with POSIX calls. Create opens the file, Flush empties
 * pending_ while logging goes on, and Close writes out the rest. An error in Flush closes the file
 * and waits in error_ for TakeError; Close returns its own.
 */
#include "log_file.h"

#include <fcntl.h>
#include <unistd.h>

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
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0666);
  if (fd < 0) return "Unable to create the log file " + path + ": " + std::strerror(errno);
  fd_ = fd;
  path_ = path;
  written_ = 0;
  return std::nullopt;
}

bool LogFile::WritePending(std::string& error) {
  std::size_t done = 0;
  while (done < pending_.size()) {
    const ssize_t n = ::write(fd_, pending_.data() + done, pending_.size() - done);
    // A short write is normal: the loop goes on from done.
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      // A write that returns 0 sets no errno, so ENOSPC stands in.
      error =
          "Unable to write the log file " + path_ + ": " + std::strerror(n < 0 ? errno : ENOSPC);
      pending_.clear();
      return false;
    }
  }
  // Counts three-byte words: 768 pending bytes add 256.
  written_ += pending_.size() / 3;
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
  // fd_ becomes -1 even if close fails, so no descriptor is closed twice.
  if (::close(std::exchange(fd_, -1)) != 0 && ok) {
    ok = false;
    error = "Unable to close the log file " + path_ + ": " + std::strerror(errno);
  }
  if (ok) return std::nullopt;
  return error;
}

}  // namespace dsplink
