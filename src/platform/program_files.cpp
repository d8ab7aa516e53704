/*
 * Builds the program, data and user directories as strings in LocateProgramFiles, then chooses
 * among them by testing which files exist at the time of the call. Only PrepareSettingsFile
 * changes the disk, so SettingsDir can give another answer after it.
 */
#include "program_files.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <system_error>

#ifndef QM_DATA_FROM_BIN
#error "QM_DATA_FROM_BIN (the data directory relative to the programs') must be defined"
#endif

namespace platform {

namespace fs = std::filesystem;

namespace {

std::string WithSlash(std::string dir) {
  if (dir.empty() || dir.back() != '/') dir += '/';
  return dir;
}

bool IsFile(const std::string& path) {
  std::error_code ec;
  // The error_code overload makes a missing or unreachable path false instead of throwing.
  return fs::is_regular_file(path, ec);
}

std::string HomeDir() {
  // A relative or empty HOME is passed over for the password entry, then "/".
  if (const char* home = std::getenv("HOME"); home != nullptr && *home == '/') return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw != nullptr && pw->pw_dir != nullptr)
    return pw->pw_dir;
  return "/";
}

std::string ConfigHome() {
  // The base directory rules: a relative XDG_CONFIG_HOME is to be ignored.
  if (const char* set = std::getenv("XDG_CONFIG_HOME"); set != nullptr && *set == '/') return set;
  return WithSlash(HomeDir()) + ".config";
}

}  // namespace

ProgramFiles LocateProgramFiles(const std::string& appDir) {
  ProgramFiles files;
  files.appDir = WithSlash(appDir);
  // The ".." parts are resolved as text, without the disk: "/opt/bin/" with "../share" would give
  // "/opt/share/".
  files.dataDir = WithSlash(fs::path(files.appDir + QM_DATA_FROM_BIN).lexically_normal().string());
  files.userDir = WithSlash(ConfigHome()) + "quenmark/";
  return files;
}

std::string DirHolding(const ProgramFiles& files, const std::string& name) {
  return IsFile(files.appDir + name) ? files.appDir : files.dataDir;
}

std::string SettingsDir(const ProgramFiles& files) {
  if (IsFile(files.appDir + kSettingsFileName)) return files.appDir;
  if (IsFile(files.userDir + kSettingsFileName)) return files.userDir;
  return files.dataDir;
}

std::string PrepareSettingsFile(const ProgramFiles& files) {
  if (IsFile(files.appDir + kSettingsFileName)) return files.appDir + kSettingsFileName;
  const std::string user = files.userDir + kSettingsFileName;
  std::error_code ec;
  // Testing for existence, not for a regular file, leaves whatever already has this name alone.
  if (fs::exists(user, ec)) return user;
  fs::create_directories(files.userDir, ec);
  const std::string fallback = files.dataDir + kSettingsFileName;
  if (IsFile(fallback)) fs::copy_file(fallback, user, ec);
  return user;
}

}  // namespace platform
