#pragma once
// tirnak.cld's contents as its description gives them, and the simulated board's dump of a
// board that holds them: what any boot of the file must leave in the board.

#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <utility>

#include "cld_writer.h"

namespace quenmark::testing {

inline std::string ReadWholeFile(const std::string& path) {
  std::ifstream in(path);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The image described by tools/mkcld/tirnak.cld.txt (TIRNAK_DESCRIPTION names it).
inline mkcld::LoadImage TirnakImage() {
  mkcld::LoadImage image;
  std::string error;
  EXPECT_TRUE(mkcld::ParseDescription(ReadWholeFile(TIRNAK_DESCRIPTION), image, error)) << error;
  return image;
}

// The board's memory after loading the image, as the dump lists it.
inline std::string ExpectedDump(const mkcld::LoadImage& image, bool started) {
  std::map<std::pair<char, unsigned>, std::uint32_t> memory;
  const char names[] = {'P', 'X', 'Y'};
  for (const mkcld::Section& s : image.sections) {
    const unsigned locations = s.repeatBlock                ? unsigned(s.repeatCount)
                               : s.memorySpace == mkcld::kL ? unsigned(s.words.size() / 2)
                                                            : unsigned(s.words.size());
    for (unsigned j = 0; j < locations && !s.words.empty(); ++j) {
      const unsigned a = unsigned(s.loadAddress) + j;
      if (s.memorySpace == mkcld::kL) {
        const unsigned w = s.repeatBlock ? 0 : 2 * j;
        memory[{'X', a}] = s.words[w];
        memory[{'Y', a}] = s.words[w + 1];
      } else {
        memory[{names[s.memorySpace], a}] = s.words[s.repeatBlock ? 0 : j];
      }
    }
  }
  std::string out;
  char line[32];
  for (const auto& [where, word] : memory) {
    std::snprintf(line, sizeof line, "%c:%04X %06X\n", where.first, where.second, word);
    out += line;
  }
  if (started) {
    std::snprintf(line, sizeof line, "start %04X\n", unsigned(image.startAddress));
    out += line;
  }
  return out;
}

}  // namespace quenmark::testing
