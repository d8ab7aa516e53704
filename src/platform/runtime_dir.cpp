/*
 * Makes sure that XDG_RUNTIME_DIR names a directory. EnsureRuntimeDir keeps a value already set,
 * unexamined; otherwise it picks the temporary directory, has PrepareRuntimeDir create or check
 * the user's directory there, and exports the path. The environment is changed after the checks
 * have passed, so a refused directory is not named in it.
 */
#include "runtime_dir.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace platform {

namespace {

constexpr mode_t kPrivate = 0700;

std::string UserName(uid_t uid) {
  // A uid without a passwd entry, as in some containers, gives its number: 1000 becomes "1000".
  if (const passwd* pw = ::getpwuid(uid); pw != nullptr && pw->pw_name != nullptr)
    return pw->pw_name;
  return std::to_string(uid);
}

}  // namespace

std::optional<std::string> PrepareRuntimeDir(const std::string& tempDir, uid_t uid,
                                             const std::string& userName, std::string& error) {
  const std::string path = tempDir + "/runtime-" + userName;
  // EEXIST goes on to the same checks as a new directory, since whoever made it may be someone
  // else.
  if (::mkdir(path.c_str(), kPrivate) != 0 && errno != EEXIST) {
    error = "cannot create the runtime directory " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  // lstat: a link planted in a shared /tmp must not lend us someone else's directory.
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    error = "cannot read the runtime directory " + path + ": " + std::strerror(errno);
    return std::nullopt;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = "the runtime directory " + path + " is not a directory";
    return std::nullopt;
  }
  if (st.st_uid != uid) {
    error = "the runtime directory " + path + " belongs to another user";
    return std::nullopt;
  }
  // An existing directory with mode 0755 is changed to 0700; one already at 0700 needs no chmod.
  if ((st.st_mode & 0777) != kPrivate && ::chmod(path.c_str(), kPrivate) != 0) {
    error = "cannot make the runtime directory " + path + " private: " + std::strerror(errno);
    return std::nullopt;
  }
  return path;
}

bool EnsureRuntimeDir(std::string& error) {
  const char* set = std::getenv("XDG_RUNTIME_DIR");
  if (set != nullptr && *set != '\0') return true;
  const char* tmp = std::getenv("TMPDIR");
  const std::string tempDir = tmp != nullptr && *tmp != '\0' ? tmp : "/tmp";
  const uid_t uid = ::getuid();
  const auto path = PrepareRuntimeDir(tempDir, uid, UserName(uid), error);
  if (!path) return false;
  return ::setenv("XDG_RUNTIME_DIR", path->c_str(), 1) == 0;
}

}  // namespace platform
