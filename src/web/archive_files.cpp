/*
 * Reads the archive's folders and files by descriptor, so that no step below the root follows a
 * link. OpenFolder walks down one folder at a time and both public calls start from it; what they
 * find is checked by its real type before a handle or a name goes out. FileHandle owns the folder
 * and file descriptors, so an early return closes them.
 */
#include "archive_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>

namespace web {
namespace {

// The folder root/parts… (no part a link); -1 when there is none.
FileHandle OpenFolder(const std::string& root, const std::vector<std::string>& parts) {
  FileHandle dir(::open(root.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  for (const std::string& part : parts) {
    if (!dir.IsOpen()) break;
    // O_NOFOLLOW guards just the last component of a path, hence one openat per part; a part must
    // hold no slash. The new folder is opened before the assignment closes the old one.
    dir = FileHandle(::openat(dir.Fd(), part.c_str(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  }
  return dir;
}

}  // namespace

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = other.Release();
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (fd_ >= 0) ::close(fd_);
}

int FileHandle::Release() {
  const int fd = fd_;
  fd_ = -1;
  return fd;
}

FileHandle OpenRegularUnder(const std::string& root, const std::vector<std::string>& parts,
                            long long& size) {
  if (parts.empty()) return FileHandle();
  const FileHandle dir =
      OpenFolder(root, std::vector<std::string>(parts.begin(), parts.end() - 1));
  if (!dir.IsOpen()) return FileHandle();
  // O_NONBLOCK: a FIFO planted under a served name must not hold the server's thread.
  FileHandle file(::openat(dir.Fd(), parts.back().c_str(),
                           O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
  struct stat st {};
  // Type and size come from the open descriptor, so they belong to the file being served even if
  // its name is replaced meanwhile.
  if (!file.IsOpen() || ::fstat(file.Fd(), &st) != 0 || !S_ISREG(st.st_mode)) {
    return FileHandle();
  }
  size = st.st_size;
  return file;
}

std::optional<std::vector<std::string>> ListUnder(const std::string& root,
                                                   const std::vector<std::string>& parts,
                                                   bool (*keep)(const std::string&),
                                                   bool wantFolders) {
  FileHandle dir = OpenFolder(root, parts);
  if (!dir.IsOpen()) return std::nullopt;
  const int fd = dir.Fd();
  // closedir closes the descriptor the stream was given, so it gets a duplicate; fd stays open for
  // fstatat.
  DIR* stream = ::fdopendir(::dup(fd));
  if (!stream) return std::nullopt;
  std::vector<std::string> names;
  while (const dirent* entry = ::readdir(stream)) {
    const std::string name = entry->d_name;
    struct stat st {};
    if (!keep(name) || ::fstatat(fd, name.c_str(), &st, AT_SYMLINK_NOFOLLOW) != 0) continue;
    if (wantFolders ? S_ISDIR(st.st_mode) : S_ISREG(st.st_mode)) names.push_back(name);
  }
  ::closedir(stream);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace web
