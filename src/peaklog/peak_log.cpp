/*
 * Appends peak rows as text lines to a regular file that Create starts afresh with a header. A
 * failed row write closes the log and keeps its message for TakeError; further rows are then
 * ignored until Create succeeds again.
 */
#include "peak_log.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

#include "regular_file.h"

namespace peaklog {

PeakLog::~PeakLog() {
  Close();
}

std::optional<std::string> PeakLog::Create(const std::string& path) {
  Close();
  error_.reset();
  // Non-blocking, so that a FIFO at the path is refused rather than waited on.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NONBLOCK, 0666);
  if (fd < 0) return "Unable to create the peak log " + path + ": " + std::strerror(errno);
  struct stat st {};
  // A FIFO that already has a reader opens without error, so the file type is checked here as
  // well.
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return "Unable to create the peak log " + path + ": not a regular file";
  }
  fd_ = fd;
  path_ = path;
  whole_ = 0;
  if (auto error = WriteAll(kPeakLogHeader)) {
    ::close(std::exchange(fd_, -1));
    return error;
  }
  return std::nullopt;
}

std::optional<std::string> PeakLog::WriteAll(const std::string& text) {
  std::size_t done = 0;
  if (!platform::WriteAll(fd_, text.data(), text.size(), &done)) {
    // Saved first, since ftruncate and lseek may overwrite errno.
    const int err = errno;
    // A reader of the file must never see half a line.
    if (done > 0 && ::ftruncate(fd_, whole_) == 0) ::lseek(fd_, whole_, SEEK_SET);
    return "Unable to write the peak log " + path_ + ": " + std::strerror(err);
  }
  // Counts only text written in full: if 30 bytes of a 50-byte line reach a 100-byte file, the cut
  // goes back to 100.
  whole_ += static_cast<off_t>(text.size());
  return std::nullopt;
}

void PeakLog::Write(const PeakRow& row) {
  if (fd_ < 0 || !row.Valid) return;
  auto error = WriteAll(PeakLine(row));
  if (!error) return;
  ::close(std::exchange(fd_, -1));
  if (!error_) error_ = std::move(error);
}

std::optional<std::string> PeakLog::TakeError() {
  return std::exchange(error_, std::nullopt);
}

std::optional<std::string> PeakLog::Close() {
  if (fd_ < 0) return std::nullopt;
  // fd_ becomes -1 whatever close returns, so a second call does nothing.
  if (::close(std::exchange(fd_, -1)) != 0)
    return "Unable to close the peak log " + path_ + ": " + std::strerror(errno);
  return std::nullopt;
}

}  // namespace peaklog
