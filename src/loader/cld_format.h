#pragma once
// The layout of a DSP load file (.cld) as the loader reads it: big-endian 32-bit fields, a
// file header, a runtime header, a table of section headers and raw section data.

#include <cstddef>
#include <cstdint>

namespace loader {

constexpr std::int32_t kCldMagic = 709;  // 0x2C5
constexpr std::int32_t kRuntimeHeaderSize = 60;
constexpr std::uint32_t kMaxSections = 255;
constexpr std::size_t kFileHeaderBytes = 28;
constexpr std::size_t kRuntimeHeaderBytes = 60;
constexpr std::size_t kSectionHeaderBytes = 52;
constexpr std::size_t kSectionTableOffset = kFileHeaderBytes + kRuntimeHeaderBytes;  // 88
constexpr std::int32_t kRepeatBlockFlag = 0x400;
constexpr std::size_t kMaxBlockWords = 8;  // data words per load-block command

enum MemorySpace : std::int32_t { kSpaceP = 0, kSpaceX = 1, kSpaceY = 2, kSpaceL = 3 };

struct FileHeader {
  std::int32_t Magic = 0;
  std::uint32_t SectionCount = 0;
  std::int32_t RuntimeHeaderSize = 0;
};

struct RuntimeHeader {
  std::int32_t StartAddress = 0;
};

struct SectionHeader {
  std::int32_t LoadAddress = 0;
  std::int32_t MemorySpace = 0;
  std::int32_t RepeatCount = 0;
  std::int32_t WordCount = 0;
  std::int32_t DataOffset = 0;
  std::int32_t Flags = 0;

  bool IsLoaded() const { return WordCount > 0 && DataOffset > 0; }
  bool IsRepeatBlock() const { return (Flags & kRepeatBlockFlag) != 0; }
};

// Reverses the bytes of each whole 4-byte group in place; trailing bytes stay as they are.
void SwapBytes32(std::uint8_t* buffer, std::size_t length);

// Decoders of raw (file-order) header bytes; each swaps a copy and picks its fields.
FileHeader DecodeFileHeader(const std::uint8_t (&raw)[kFileHeaderBytes]);
RuntimeHeader DecodeRuntimeHeader(const std::uint8_t (&raw)[kRuntimeHeaderBytes]);
SectionHeader DecodeSectionHeader(const std::uint8_t (&raw)[kSectionHeaderBytes]);

// Words a location of the space takes: 2 in L, 1 elsewhere.
inline std::int32_t WordsPerLocation(std::int32_t space) {
  return space == kSpaceL ? 2 : 1;
}

// Whether the board can take the section as it stands (see kBadSection). Sections that are
// not loaded are only checked for their memory space.
bool SectionIsSound(const SectionHeader& section);

}  // namespace loader
