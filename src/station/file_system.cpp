#include "file_system.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "own_directory.h"
#include "regular_file.h"

namespace station {
namespace {

std::string Failure(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

}  // namespace

FileError PosixFileSystem::MakeDirectory(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  if (ec && !std::filesystem::is_directory(path))
    return "cannot make " + path + ": " + ec.message();
  return std::nullopt;
}

FileError PosixFileSystem::CheckOwnDirectory(const std::string& path) {
  std::string error;
  if (!platform::IsOwnDirectory(path, error)) return error;
  return std::nullopt;
}

FileError PosixFileSystem::MakeSubdirectory(const std::string& path) {
  std::string error;
  if (!platform::MakeOwnSubdirectory(path, error)) return error;
  return std::nullopt;
}

FileError PosixFileSystem::WriteFile(const std::string& path, const std::string& data) {
  std::string error;
  platform::FileDescriptor fd = platform::OpenRegularForWriting(path, /*truncate=*/true, error);
  if (!fd.valid()) return "cannot write " + error;
  int err = platform::WriteAll(fd.get(), data.data(), data.size()) ? 0 : errno;
  if (err == 0 && ::fsync(fd.get()) != 0) err = errno;
  if (::close(fd.release()) != 0 && err == 0) err = errno;
  if (err != 0) return Failure("cannot write", path, err);
  return std::nullopt;
}

FileError PosixFileSystem::ReplaceFile(const std::string& path, const std::string& data) {
  std::string error;
  if (!platform::ReplaceWholeFile(path, data, error)) return "cannot write " + error;
  return std::nullopt;
}

FileError PosixFileSystem::Append(const std::string& path, const std::string& data) {
  std::string error;
  platform::FileDescriptor fd = platform::OpenRegularForAppending(path, error);
  if (!fd.valid()) return "cannot write " + error;
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return Failure("cannot write", path, errno);
  const int err = platform::WriteAll(fd.get(), data.data(), data.size()) ? 0 : errno;
  // A row half written would spoil the file for its readers: cut it back.
  if (err != 0) {
    const int cut = ::ftruncate(fd.get(), st.st_size);
    (void)cut;  // nothing more can be done for it here
    return Failure("cannot write", path, err);
  }
  return std::nullopt;
}

FileError PosixFileSystem::Rename(const std::string& from, const std::string& to) {
  if (::rename(from.c_str(), to.c_str()) != 0) return Failure("cannot rename to", to, errno);
  return std::nullopt;
}

void PosixFileSystem::Remove(const std::string& path) {
  ::unlink(path.c_str());
}

std::optional<long long> PosixFileSystem::FileSize(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return std::nullopt;
  return static_cast<long long>(st.st_size);
}

std::optional<FileIdentity> PosixFileSystem::Identity(const std::string& path) {
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) return std::nullopt;
  return FileIdentity{static_cast<unsigned long long>(st.st_dev),
                      static_cast<unsigned long long>(st.st_ino)};
}

}  // namespace station
