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
#include "whole_file.h"

namespace station {
namespace {

std::string Failure(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

}  // namespace

FileError PosixFileSystem::MakeDirectory(const std::string& path) {
  std::error_code ec;
  std::filesystem::create_directories(path, ec);
  // An error does not matter if the directory is there after all.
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

FileError PosixFileSystem::Replace(const std::string& path, const std::string& data) {
  // The output directory is the station's own, but a link found at a name there is replaced,
  // never followed: what it points to is not the station's to write over.
  if (const auto why = platform::WriteWholeFile(path, data, platform::LinkAtName::ReplaceLink))
    return "cannot write " + path + ": " + *why;
  return std::nullopt;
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
