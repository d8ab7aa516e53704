/*
 * Builds small datasets in memory as a map from relative path to bytes, writes such a map to disk
 * and reads a directory back into one, so that two trees compare with ==. The contents depend on
 * the day and the size alone, so a second call gives the same files.
 */
#pragma once
// Days' datasets as a station leaves them (drf/<CALLSIGN>_<GRID>/OBS<day>T00-00/ch0/...), with
// made-up bytes, and trees read back whole for comparison.

#include <sys/stat.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <sstream>
#include <string>

namespace quenmark::testing {

using Tree = std::map<std::string, std::string>;  // relative path -> bytes

// A xorshift generator: the same n and seed give the same bytes. It would stay at 0 once there, so
// the +1 gives seed 0 a start of 1.
inline std::string MadeUpBytes(std::size_t n, std::uint32_t seed) {
  std::string bytes(n, '\0');
  std::uint32_t x = seed * 2654435761u + 1;
  for (char& b : bytes) {
    x ^= x << 13;
    x ^= x >> 17;
    x ^= x << 5;
    b = static_cast<char>(x);
  }
  return bytes;
}

// "W1AW_FN31/OBS2026-01-0<n>T00-00"
inline std::string DayDataset(int day) {
  return std::string("W1AW_FN31/OBS2026-01-") + (day < 10 ? "0" : "") + std::to_string(day) +
         "T00-00";
}

// A day's files: properties, two hourly files, metadata, and a file still being written.
inline Tree DayFiles(int day, std::size_t hourBytes) {
  const std::string sub =
      std::string("ch0/2026-01-") + (day < 10 ? "0" : "") + std::to_string(day) + "T00-00-00/";
  // Five finished files; the uploader tests add the one still being written themselves. With
  // hourBytes 20000 the sizes are 800, 20000, 10017, 300 and 500, together 31617 B.
  return {
      {"ch0/drf_properties.h5", MadeUpBytes(800, day * 10 + 1)},
      {sub + "rf@1767225600.000.h5", MadeUpBytes(hourBytes, day * 10 + 2)},
      {sub + "rf@1767229200.000.h5", MadeUpBytes(hourBytes / 2 + 17, day * 10 + 3)},
      {"ch0/metadata/dmd_properties.h5", MadeUpBytes(300, day * 10 + 4)},
      {"ch0/metadata/2026-01-01T00-00-00/metadata@1767225600.h5", MadeUpBytes(500, day * 10 + 5)},
  };
}

inline void WriteTree(const std::string& dir, const Tree& tree) {
  for (const auto& [path, bytes] : tree) {
    const std::filesystem::path full = std::filesystem::path(dir) / path;
    std::filesystem::create_directories(full.parent_path());
    std::ofstream(full, std::ios::binary | std::ios::trunc) << bytes;
  }
}

inline Tree ReadTree(const std::string& dir) {
  Tree tree;
  std::error_code ec;
  // A missing directory sets ec and gives an empty tree, not an exception. Directories without
  // files leave no trace in the result.
  for (std::filesystem::recursive_directory_iterator it(dir, ec), end; !ec && it != end;
       it.increment(ec)) {
    if (!it->is_regular_file()) continue;
    std::ifstream in(it->path(), std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    tree[std::filesystem::relative(it->path(), dir).string()] = bytes.str();
  }
  return tree;
}

// The names directly in a directory.
inline std::set<std::string> Names(const std::string& dir) {
  // Holds subdirectories as well as files, and is empty for a directory that does not exist.
  std::set<std::string> names;
  std::error_code ec;
  for (std::filesystem::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec))
    names.insert(it->path().filename().string());
  return names;
}

inline std::uint64_t TreeBytes(const Tree& tree) {
  std::uint64_t n = 0;
  for (const auto& [path, bytes] : tree) n += bytes.size();
  return n;
}

}  // namespace quenmark::testing
