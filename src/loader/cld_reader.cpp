/*
 * Reads a load file in steps, each failure becoming a result code where it occurs. ReadHeaders
 * must succeed first: it leaves the file at the section table and sets the count that
 * ReadSectionHeaders loops over. SeekData then positions the file for a section, and successive
 * ReadWords calls continue from there.
 */
#include "cld_reader.h"

#include <cstring>

#include "result_codes.h"

namespace loader {

bool CldReader::ReadExactly(std::uint8_t* data, std::size_t count) {
  // A read error gives -1, which never equals the count, so it is treated like a short read.
  return file_.Read(data, count) == static_cast<std::int64_t>(count);
}

std::int16_t CldReader::ReadHeaders() {
  std::uint8_t fileRaw[kFileHeaderBytes];
  if (!ReadExactly(fileRaw, sizeof fileRaw)) return kShortFileHeader;
  fileHeader_ = DecodeFileHeader(fileRaw);
  if (fileHeader_.Magic != kCldMagic) return kNotCld;
  if (fileHeader_.RuntimeHeaderSize != kRuntimeHeaderSize) return kNotAbsolute;
  if (fileHeader_.SectionCount > kMaxSections) return kTooManySections;
  std::uint8_t runtimeRaw[kRuntimeHeaderBytes];
  if (!ReadExactly(runtimeRaw, sizeof runtimeRaw)) return kShortRuntimeHeader;
  runtimeHeader_ = DecodeRuntimeHeader(runtimeRaw);
  return kLoadOk;
}

std::int16_t CldReader::ReadSectionHeaders() {
  sections_.clear();
  sections_.reserve(fileHeader_.SectionCount);
  for (std::uint32_t i = 0; i < fileHeader_.SectionCount; ++i) {
    std::uint8_t raw[kSectionHeaderBytes];
    if (!ReadExactly(raw, sizeof raw)) return kShortSectionHeader;
    sections_.push_back(DecodeSectionHeader(raw));
  }
  // Checked only after the whole table is in, so a truncated table gives kShortSectionHeader even
  // when an earlier section is bad.
  for (const SectionHeader& section : sections_) {
    if (!SectionIsSound(section)) return kBadSection;
  }
  return kLoadOk;
}

std::int16_t CldReader::SeekData(const SectionHeader& section) {
  return file_.Seek(static_cast<std::uint64_t>(section.DataOffset)) ? kLoadOk : kShortSectionData;
}

std::int16_t CldReader::ReadWords(std::size_t n, std::uint32_t* words) {
  std::uint8_t raw[4 * kMaxBlockWords];
  // The size test must come first, since raw holds only 32 bytes.
  if (n > kMaxBlockWords || !ReadExactly(raw, 4 * n)) return kShortSectionData;
  SwapBytes32(raw, 4 * n);
  std::memcpy(words, raw, 4 * n);
  return kLoadOk;
}

}  // namespace loader
