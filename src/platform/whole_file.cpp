#include "whole_file.h"

#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "regular_file.h"

namespace platform {
namespace {

// The file a write must replace: the target of a symbolic link, so the link stays.
std::string WriteTarget(const std::string& path) {
  char resolved[PATH_MAX];
  struct stat st {};
  if (::lstat(path.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
      ::realpath(path.c_str(), resolved) != nullptr)
    return resolved;
  return path;
}

constexpr mode_t kDefaultUmask = 022;

// The process's umask, read without changing it (umask() can only set it, for the whole
// process at once).
mode_t CurrentUmask() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("Umask:", 0) == 0)
      return static_cast<mode_t>(std::strtoul(line.c_str() + 6, nullptr, 8));
  }
  return kDefaultUmask;
}

// A reason for the user: the system's words ("No space left on device").
std::string Reason(int err) {
  return std::strerror(err);
}

}  // namespace

WholeFileWriter::WholeFileWriter(std::string path, LinkAtName link)
    : path_(std::move(path)),
      target_(link == LinkAtName::ReplaceTarget ? WriteTarget(path_) : path_) {
  struct stat old {};
  // A link replaced as itself is not looked through: its target's bits are not taken over.
  const bool exists = (link == LinkAtName::ReplaceTarget ? ::stat(target_.c_str(), &old)
                                                         : ::lstat(target_.c_str(), &old)) == 0;
  const bool linkItself = exists && S_ISLNK(old.st_mode);
  if (exists && !linkItself && !S_ISREG(old.st_mode)) {
    error_ = "it is not a regular file";
    return;
  }
  const mode_t mode =
      exists && !linkItself ? (old.st_mode & 07777) : (0666 & ~CurrentUmask());
  const auto slash = target_.rfind('/');
  const std::string dir = slash == std::string::npos ? std::string() : target_.substr(0, slash + 1);
  const std::string base = slash == std::string::npos ? target_ : target_.substr(slash + 1);
  temp_ = dir + "." + base + ".XXXXXX";
  fd_ = ::mkostemp(temp_.data(), O_CLOEXEC);
  if (fd_ < 0) {
    const int err = errno;
    temp_.clear();
    Fail("cannot make a file beside it: " + Reason(err));
    return;
  }
  if (::fchmod(fd_, mode) != 0) Fail(Reason(errno));
}

WholeFileWriter::~WholeFileWriter() {
  if (!done_) Drop();
}

void WholeFileWriter::Fail(std::string reason) {
  if (!error_) error_ = std::move(reason);
  Drop();
}

void WholeFileWriter::Drop() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
  if (!temp_.empty()) ::unlink(temp_.c_str());
  temp_.clear();
}

bool WholeFileWriter::Write(std::string_view data) {
  if (error_) return false;
  if (!WriteAll(fd_, data.data(), data.size())) Fail(Reason(errno));
  return !error_;
}

std::optional<std::string> WholeFileWriter::Commit() {
  if (done_ || error_) return error_;
  if (::fsync(fd_) != 0) {
    Fail(Reason(errno));
    return error_;
  }
  const int fd = fd_;
  fd_ = -1;
  if (::close(fd) != 0) {
    Fail(Reason(errno));
    return error_;
  }
  if (::rename(temp_.c_str(), target_.c_str()) != 0) {
    Fail(Reason(errno));
    return error_;
  }
  temp_.clear();
  done_ = true;
  return std::nullopt;
}

std::optional<std::string> WriteWholeFile(const std::string& path, std::string_view data,
                                          LinkAtName link) {
  WholeFileWriter writer(path, link);
  writer.Write(data);
  return writer.Commit();
}

}  // namespace platform
