#pragma once
// Where the build put its programs: QM_BIN_DIR as ctest sets it, or else the folder of the
// test program itself (run by hand from the build's bin directory).

#include <cstdlib>
#include <filesystem>

namespace testsupport {

inline std::filesystem::path BinDir() {
  if (const char* dir = std::getenv("QM_BIN_DIR")) return dir;
  return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

}  // namespace testsupport
