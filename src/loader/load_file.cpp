/*
 * Supplies load files from disk or from memory behind one interface. Both read from a current
 * position that Seek moves, and both show the end of the data as a count smaller than asked. The
 * disk object owns its descriptor and closes it when destroyed.
 */
#include "load_file.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

namespace loader {

namespace {

class DiskLoadFile final : public LoadFile {
 public:
  explicit DiskLoadFile(int fd) : fd_(fd) {}
  ~DiskLoadFile() override { ::close(fd_); }  // a close error is of no interest here
  // A copy would close the same descriptor twice.
  DiskLoadFile(const DiskLoadFile&) = delete;
  DiskLoadFile& operator=(const DiskLoadFile&) = delete;

  std::int64_t Read(std::uint8_t* data, std::size_t count) override {
    std::size_t done = 0;
    // read may return fewer bytes than asked before the end of the file, so only a return of 0
    // ends the loop early.
    while (done < count) {
      const ssize_t n = ::read(fd_, data + done, count - done);
      if (n < 0 && errno == EINTR) continue;
      if (n < 0) return -1;
      if (n == 0) break;
      done += static_cast<std::size_t>(n);
    }
    return static_cast<std::int64_t>(done);
  }

  bool Seek(std::uint64_t offset) override {
    return ::lseek(fd_, static_cast<off_t>(offset), SEEK_SET) == static_cast<off_t>(offset);
  }

 private:
  int fd_;
};

}  // namespace

std::unique_ptr<LoadFile> OpenDiskLoadFile(const std::string& fileName) {
  // Without O_NONBLOCK, opening a FIFO that has no writer would block before the file type check
  // below could refuse it.
  const int fd = ::open(fileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  if (fd < 0) return nullptr;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return nullptr;
  }
  return std::make_unique<DiskLoadFile>(fd);
}

std::int64_t MemoryLoadFile::Read(std::uint8_t* data, std::size_t count) {
  // After a seek past the end the subtraction would wrap, so nothing is available there.
  const std::size_t available = position_ < bytes_.size() ? bytes_.size() - position_ : 0;
  const std::size_t n = std::min(count, available);
  if (n > 0) std::memcpy(data, bytes_.data() + position_, n);
  position_ += n;
  bytesRead_ += n;
  return static_cast<std::int64_t>(n);
}

bool MemoryLoadFile::Seek(std::uint64_t offset) {
  ++seeks_;
  // Like a disk file, a seek past the end succeeds and the next read is short.
  position_ = static_cast<std::size_t>(std::min<std::uint64_t>(offset, SIZE_MAX));
  return true;
}

}  // namespace loader
