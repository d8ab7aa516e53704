// The memory a test process holds, for checks that a long run does not grow.
#pragma once

#include <cstddef>
#include <fstream>
#include <string>

// GCC says AddressSanitizer with a macro, clang with a feature.
#if defined(__SANITIZE_ADDRESS__)
#define TESTSUPPORT_ASAN 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESTSUPPORT_ASAN 1
#endif
#endif

#if defined(TESTSUPPORT_ASAN)
// The sanitizer runtime's count of live heap bytes (GCC ships no header that declares it).
extern "C" std::size_t __sanitizer_get_current_allocated_bytes();
#endif

namespace testsupport {

// Held memory [kB]: the resident size, or under AddressSanitizer the heap's live bytes, since
// there freed blocks wait in a quarantine of up to 256 MB that the resident size counts.
inline long HeldKilobytes() {
#if defined(TESTSUPPORT_ASAN)
  return static_cast<long>(__sanitizer_get_current_allocated_bytes() / 1024);
#else
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);)
    if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
  return -1;
#endif
}

}  // namespace testsupport
