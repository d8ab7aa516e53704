#pragma once
// Writes DSP load files (.cld): a file header, a runtime header, the section header table and
// the sections' data, every field a big-endian 32-bit value. Fields a well-formed file
// derives (word counts, data offsets, the section count) can be overridden, so that tests
// can build the malformed files the loader must refuse.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mkcld {

constexpr std::uint32_t kRepeatBlockFlag = 0x400;

enum Space : std::int32_t { kP = 0, kX = 1, kY = 2, kL = 3 };

struct Section {
  std::string name;  // up to 8 characters
  std::int32_t memorySpace = kP;
  std::int32_t loadAddress = 0;
  std::vector<std::uint32_t> words;  // data words in the file, in order
  bool repeatBlock = false;
  std::int32_t repeatCount = 0;
  // Defaults: the number of words; where the writer puts them (0 when there are none).
  std::optional<std::int32_t> wordCount;
  std::optional<std::int32_t> dataOffset;
};

struct LoadImage {
  std::int32_t magic = 709;
  std::int32_t runtimeHeaderSize = 60;
  std::optional<std::uint32_t> sectionCount;  // default: sections.size()
  std::int32_t startAddress = 0;
  std::vector<Section> sections;
};

// A section that only reserves `locations` locations: a word count but no data in the file.
Section ReserveSection(std::string name, std::int32_t space, std::int32_t address,
                       std::int32_t locations);

std::vector<std::uint8_t> WriteLoadFile(const LoadImage& image);

// Reads the text description mkcld takes (see mkcld.cpp). False with a message naming the
// line on any error.
bool ParseDescription(const std::string& text, LoadImage& image, std::string& error);

}  // namespace mkcld
