#pragma once
// Reads a load file in the order the boot needs it: the file and runtime headers (with their
// checks), then the whole section header table, then each loaded section's data in blocks.
// Every step returns a result code (result_codes.h); a file-system read error counts as a
// short read.

#include <cstdint>
#include <vector>

#include "cld_format.h"
#include "load_file.h"

namespace loader {

class CldReader {
 public:
  explicit CldReader(LoadFile& file) : file_(file) {}

  // File header, its checks (magic, runtime header size, section count, in that order),
  // then the runtime header: kLoadOk or codes 2..6.
  std::int16_t ReadHeaders();
  // All section headers, then the check of each: kLoadOk, kShortSectionHeader or
  // kBadSection. Nothing of any section's data has been read when this returns.
  std::int16_t ReadSectionHeaders();
  // Seeks to a loaded section's data: kLoadOk or kShortSectionData.
  std::int16_t SeekData(const SectionHeader& section);
  // Reads n data words (n <= kMaxBlockWords) into host order: kLoadOk or kShortSectionData.
  std::int16_t ReadWords(std::size_t n, std::uint32_t* words);

  const FileHeader& fileHeader() const { return fileHeader_; }
  const RuntimeHeader& runtimeHeader() const { return runtimeHeader_; }
  const std::vector<SectionHeader>& sections() const { return sections_; }
  // Releases the section headers (each is held only while the boot needs it).
  void ReleaseSections() { sections_ = {}; }

 private:
  bool ReadExactly(std::uint8_t* data, std::size_t count);

  LoadFile& file_;
  FileHeader fileHeader_;
  RuntimeHeader runtimeHeader_;
  std::vector<SectionHeader> sections_;
};

}  // namespace loader
