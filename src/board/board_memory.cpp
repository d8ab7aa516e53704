/*
 * Looks up, checks and lists the words a load has written. The three memories are ordered maps, so
 * a location that was not written has no entry and a dump comes out by rising address.
 */
#include "board_memory.h"

#include <cstdio>

#include "program_id.h"

namespace board {

std::map<std::uint16_t, std::uint32_t>& BoardMemory::Of(Space space) {
  return space == Space::P ? p_ : space == Space::X ? x_ : y_;
}

const std::map<std::uint16_t, std::uint32_t>& BoardMemory::Of(Space space) const {
  return space == Space::P ? p_ : space == Space::X ? x_ : y_;
}

std::optional<std::uint32_t> BoardMemory::Read(Space space, std::uint16_t address) const {
  const auto& m = Of(space);
  const auto it = m.find(address);
  if (it == m.end()) return std::nullopt;
  return it->second;
}

bool BoardMemory::HoldsProgramId() const {
  for (std::size_t i = 0; i < kProgramIdWords.size(); ++i) {
    // An unwritten location reads as nullopt, which equals no word, so a partly loaded block fails
    // too.
    if (Read(Space::P, static_cast<std::uint16_t>(kProgramIdAddress + i)) != kProgramIdWords[i])
      return false;
  }
  const auto version =
      Read(Space::P, static_cast<std::uint16_t>(kProgramIdAddress + kProgramIdWords.size()));
  // The top 8 bits of the 24-bit word are compared; a different value in the low 16 bits still
  // matches.
  return version && (*version >> 16) == kProgramMajorVersion;
}

void BoardMemory::Dump(std::ostream& out) const {
  const char names[] = {'P', 'X', 'Y'};
  const Space spaces[] = {Space::P, Space::X, Space::Y};
  for (int i = 0; i < 3; ++i) {
    for (const auto& [address, word] : Of(spaces[i])) {
      char line[24];
      std::snprintf(line, sizeof line, "%c:%04X %06X\n", names[i], address, word);
      out << line;
    }
  }
}

}  // namespace board
