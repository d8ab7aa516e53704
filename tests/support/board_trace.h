#pragma once
// The simulated board's trace file as tests read it: one event a line, time stamps dropped.

#include <cstdint>
#include <fstream>
#include <string>
#include <vector>

namespace quenmark::testing {

inline std::vector<std::string> TraceEvents(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> events;
  std::string line;
  while (std::getline(in, line)) {
    const auto blank = line.find(' ');
    events.push_back(blank == std::string::npos ? line : line.substr(blank + 1));
  }
  return events;
}

inline bool IsHostByte(const std::string& event) {
  return event.rfind("host byte ", 0) == 0;
}

// The host bytes on the line after the last event equal to `after` (all if absent), as
// "08 00 00 40 ...".
inline std::string HostBytesAfter(const std::string& path, const std::string& after) {
  const auto events = TraceEvents(path);
  std::size_t from = 0;
  for (std::size_t i = 0; i < events.size(); ++i)
    if (events[i] == after) from = i + 1;
  std::string bytes;
  for (std::size_t i = from; i < events.size(); ++i) {
    if (!IsHostByte(events[i])) continue;
    if (!bytes.empty()) bytes += ' ';
    bytes += events[i].substr(10);
  }
  return bytes;
}

// The host bytes on the line from the n-th (counted from 0) on.
inline std::string HostBytesFrom(const std::string& path, std::size_t n) {
  std::string bytes;
  std::size_t i = 0;
  for (const auto& e : TraceEvents(path)) {
    if (!IsHostByte(e)) continue;
    if (i++ < n) continue;
    if (!bytes.empty()) bytes += ' ';
    bytes += e.substr(10);
  }
  return bytes;
}

inline std::size_t HostByteCount(const std::string& path) {
  std::size_t n = 0;
  for (const auto& e : TraceEvents(path)) n += IsHostByte(e);
  return n;
}

inline long EventCount(const std::string& path, const std::string& event) {
  long n = 0;
  for (const auto& e : TraceEvents(path)) n += e == event;
  return n;
}

}  // namespace quenmark::testing
