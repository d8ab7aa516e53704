#include "file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "whole_file.h"

namespace station {
namespace {

std::string Failure(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

// Writes all of data to fd; the errno of a failed write, 0 when all went out.
int WriteAll(int fd, const std::string& data) {
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = ::write(fd, data.data() + done, data.size() - done);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return n < 0 ? errno : ENOSPC;
    done += static_cast<std::size_t>(n);
  }
  return 0;
}

}  // namespace

FileError PosixFileSystem::MakeDirectory(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec && !std::filesystem::is_directory(path))
    return "cannot make " + path + ": " + ec.message();
  return std::nullopt;
}

FileError PosixFileSystem::Append(const std::string& path, const std::string& data) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
  if (fd < 0) return Failure("cannot write", path, errno);
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return path + " is not a regular file";
  }
  const int err = WriteAll(fd, data);
  // A row half written would spoil the file for its readers: cut it back.
  if (err != 0) {
    const int cut = ::ftruncate(fd, st.st_size);
    (void)cut;  // nothing more can be done for it here
  }
  ::close(fd);
  if (err != 0) return Failure("cannot write", path, err);
  return std::nullopt;
}

FileError PosixFileSystem::Replace(const std::string& path, const std::string& data) {
  if (const auto why = platform::WriteWholeFile(path, data)) return "cannot write " + path + ": " + *why;
  return std::nullopt;
}

std::optional<long long> PosixFileSystem::FileSize(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<long long>(st.st_size);
}

}  // namespace station
