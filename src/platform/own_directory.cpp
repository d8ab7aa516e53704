/*
 * Checks that a directory belongs to the effective user and that nobody else can write to it. Both
 * public functions take a stat record, test the file type and finish in the same owner and mode
 * check; `error` is set only on failure.
 */
#include "own_directory.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace platform {
namespace {

constexpr mode_t kNewDirectoryMode = 0755;

bool Owned(const struct stat& st, const std::string& path, std::string& error) {
  if (st.st_uid != ::geteuid()) {
    error = path + " belongs to another user (uid " + std::to_string(st.st_uid) + ")";
    return false;
  }
  // Mode 0775 is refused and reported as 775; 0755 passes.
  if ((st.st_mode & (S_IWGRP | S_IWOTH)) != 0) {
    error = path + " can be written by other users (mode " + std::to_string((st.st_mode >> 6) & 7) +
            std::to_string((st.st_mode >> 3) & 7) + std::to_string(st.st_mode & 7) + ")";
    return false;
  }
  return true;
}

}  // namespace

bool IsOwnDirectory(const std::string& path, std::string& error) {
  struct stat st {};
  // stat follows links, so a link to an own directory passes here.
  if (::stat(path.c_str(), &st) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = path + " is not a directory";
    return false;
  }
  return Owned(st, path, error);
}

bool MakeOwnSubdirectory(const std::string& path, std::string& error) {
  // EEXIST proves only that the name is taken, so the checks below also judge what was already
  // there.
  if (::mkdir(path.c_str(), kNewDirectoryMode) != 0 && errno != EEXIST) {
    error = "cannot make " + path + ": " + std::strerror(errno);
    return false;
  }
  // lstat: a link planted at the name is not followed into somebody else's directory.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    error = path + ": " + std::strerror(errno);
    return false;
  }
  if (S_ISLNK(st.st_mode)) {
    error = path + " is a symbolic link, not a directory";
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = path + " is not a directory";
    return false;
  }
  return Owned(st, path, error);
}

}  // namespace platform
