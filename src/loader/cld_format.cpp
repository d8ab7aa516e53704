/*
 * Decodes the header blocks of a load file and judges whether a section fits a 16-bit address
 * space. Each decoder swaps a copy of the raw block and picks fields by their index in 4-byte
 * units, so the caller's bytes stay in file order.
 */
#include "cld_format.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace loader {

void SwapBytes32(std::uint8_t* buffer, std::size_t length) {
  // Written as i + 4 <= length because length - 4 would wrap for lengths below 4.
  for (std::size_t i = 0; i + 4 <= length; i += 4) {
    std::swap(buffer[i], buffer[i + 3]);
    std::swap(buffer[i + 1], buffer[i + 2]);
  }
}

namespace {

// The file is big-endian; swapping each 32-bit group gives host order on the little-endian
// hosts we build for.
static_assert(std::endian::native == std::endian::little);

// Fields of a header block, converted to host order.
template <std::size_t N>
struct Swapped {
  // N is deduced from the array passed in. The header sizes 28, 60 and 52 are multiples of 4, so
  // no byte is left unswapped.
  explicit Swapped(const std::uint8_t (&raw)[N]) {
    std::memcpy(bytes, raw, N);
    SwapBytes32(bytes, N);
  }
  std::int32_t Field(std::size_t index) const {
    std::int32_t value;
    std::memcpy(&value, bytes + 4 * index, 4);
    return value;
  }
  std::uint8_t bytes[N];
};

}  // namespace

FileHeader DecodeFileHeader(const std::uint8_t (&raw)[kFileHeaderBytes]) {
  const Swapped f(raw);
  FileHeader h;
  h.Magic = f.Field(0);
  // As unsigned, a negative count becomes a huge one and fails the reader's kMaxSections check.
  h.SectionCount = static_cast<std::uint32_t>(f.Field(1));
  h.RuntimeHeaderSize = f.Field(5);
  return h;
}

RuntimeHeader DecodeRuntimeHeader(const std::uint8_t (&raw)[kRuntimeHeaderBytes]) {
  RuntimeHeader h;
  h.StartAddress = Swapped(raw).Field(5);
  return h;
}

SectionHeader DecodeSectionHeader(const std::uint8_t (&raw)[kSectionHeaderBytes]) {
  const Swapped f(raw);
  SectionHeader h;  // fields after the 8-byte name
  h.LoadAddress = f.Field(2);
  h.MemorySpace = f.Field(3);
  h.RepeatCount = f.Field(4);
  h.WordCount = f.Field(6);
  h.DataOffset = f.Field(7);
  h.Flags = f.Field(12);
  return h;
}

bool SectionIsSound(const SectionHeader& s) {
  if (s.MemorySpace < kSpaceP || s.MemorySpace > kSpaceL) return false;
  if (!s.IsLoaded()) return true;
  constexpr std::int64_t kAddressSpace = 0x10000;
  const std::int32_t perLocation = WordsPerLocation(s.MemorySpace);
  if (s.LoadAddress < 0 || s.LoadAddress >= kAddressSpace) return false;
  if (s.WordCount >= kAddressSpace || s.WordCount % perLocation != 0) return false;
  std::int64_t locations = s.WordCount / perLocation;
  // A repeat block stores the words of a single location, and RepeatCount says how many locations
  // they fill.
  if (s.IsRepeatBlock()) {
    if (s.WordCount != perLocation) return false;
    if (s.RepeatCount < 0 || s.RepeatCount >= kAddressSpace) return false;
    locations = s.RepeatCount;
  }
  // The end is exclusive: 16 locations from 0xFFF0 reach exactly 0x10000 and pass, 17 do not. In L
  // those 16 locations are 32 words.
  return s.LoadAddress + locations <= kAddressSpace;
}

}  // namespace loader
