#include "regular_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <utility>

namespace platform {
namespace {

constexpr mode_t kNewFileMode = 0666;  // less the umask

std::string Reason(int err) {
  return std::strerror(err);
}

// Checks that fd is a regular file and turns blocking back on. False with `error` set.
bool TakeRegular(int fd, const std::string& path, std::string& error) {
  struct stat st {};
  if (::fstat(fd, &st) != 0) {
    error = path + ": " + Reason(errno);
    return false;
  }
  if (!S_ISREG(st.st_mode)) {
    error = path + " is not a regular file";
    return false;
  }
  const int flags = ::fcntl(fd, F_GETFL);
  // The flags are read first and one bit is cleared, so that the other status flags survive
  // F_SETFL.
  if (flags < 0 || ::fcntl(fd, F_SETFL, flags & ~O_NONBLOCK) != 0) {
    error = path + ": " + Reason(errno);
    return false;
  }
  return true;
}

// Opens path for writing (creating it), adding `extra` flags; neither a link at path nor
// a FIFO or device is taken. A FIFO without a reader fails with ENXIO rather than blocking.
FileDescriptor OpenForWriting(const std::string& path, int extra, std::string& error) {
  FileDescriptor fd(::open(
      path.c_str(), O_WRONLY | O_CREAT | O_NONBLOCK | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY | extra,
      kNewFileMode));
  if (!fd.valid()) {
    const int err = errno;
    if (err == ELOOP)
      error = path + " is a symbolic link, not a regular file";
    else
      error = err == ENXIO ? path + " is not a regular file" : path + ": " + Reason(err);
    return {};
  }
  if (!TakeRegular(fd.get(), path, error)) return {};
  return fd;
}

}  // namespace

FileDescriptor::~FileDescriptor() {
  if (fd_ >= 0) ::close(fd_);
}

FileDescriptor::FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}

FileDescriptor& FileDescriptor::operator=(FileDescriptor&& other) noexcept {
  // Without this test a self-move would close the descriptor and then keep its stale number.
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.release();
  }
  return *this;
}

int FileDescriptor::release() {
  // The -1 left behind keeps the destructor from closing a descriptor that now has another owner.
  return std::exchange(fd_, -1);
}

FileDescriptor OpenRegularForReading(const std::string& path, std::string& error, bool* missing) {
  if (missing) *missing = false;
  FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY));
  if (!fd.valid()) {
    // errno is read before the message is built, as building it may change errno.
    if (missing) *missing = errno == ENOENT;
    error = path + ": " + Reason(errno);
    return {};
  }
  if (!TakeRegular(fd.get(), path, error)) return {};
  return fd;
}

FileDescriptor OpenRegularForWriting(const std::string& path, bool truncate, std::string& error) {
  // No O_TRUNC here: a device or FIFO must be refused before anything is done to it.
  FileDescriptor fd = OpenForWriting(path, 0, error);
  if (!fd.valid()) return {};
  if (truncate && ::ftruncate(fd.get(), 0) != 0) {
    error = path + ": " + Reason(errno);
    return {};
  }
  return fd;
}

FileDescriptor OpenRegularForAppending(const std::string& path, std::string& error) {
  return OpenForWriting(path, O_APPEND, error);
}

bool ReadWholeFile(int fd, std::size_t maxBytes, std::string& text, std::string& error) {
  text.clear();
  // A failing fstat is not an error here: the loop then enforces the limit alone.
  struct stat st {};
  // Refused before a byte is read; the count below still holds if the file grows meanwhile.
  if (::fstat(fd, &st) == 0 && st.st_size > static_cast<off_t>(maxBytes)) {
    error = "larger than " + std::to_string(maxBytes) + " bytes";
    return false;
  }
  char buffer[65536];
  for (;;) {
    const ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      error = Reason(errno);
      return false;
    }
    // With maxBytes 100000, reads of 65536 and 34464 bytes reach the limit exactly and pass; one
    // byte more is refused. The chunks appended before a failure stay in text.
    if (text.size() + static_cast<std::size_t>(n) > maxBytes) {
      error = "larger than " + std::to_string(maxBytes) + " bytes";
      return false;
    }
    text.append(buffer, static_cast<std::size_t>(n));
  }
}

bool WriteAll(int fd, const void* data, std::size_t size, std::size_t* written) {
  const auto* bytes = static_cast<const char*>(data);
  std::size_t done = 0;
  bool ok = true;
  // If 6 of 10 bytes are taken, the next call offers the 4 from bytes + 6. A size of 0 succeeds
  // without a call to write.
  while (done < size) {
    const ssize_t n = ::write(fd, bytes + done, size - done);
    if (n > 0) {
      done += static_cast<std::size_t>(n);
    } else if (n < 0 && errno == EINTR) {
      continue;
    } else {
      if (n == 0) errno = ENOSPC;
      ok = false;
      break;
    }
  }
  if (written) *written = done;
  return ok;
}

}  // namespace platform
