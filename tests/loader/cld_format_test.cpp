// The load file layout: byte order and the header fields the reader picks.

#include "cld_format.h"

#include <gtest/gtest.h>

#include "cld_reader.h"
#include "cld_writer.h"
#include "load_file.h"
#include "result_codes.h"

namespace loader {
namespace {

// Checks the byte swap on its own, then writes a two-section load file in memory and reads it back
// through CldReader. The reader is driven in its working order: file and runtime headers, section
// headers, a seek to one section's data, then its words. The last test covers the disk opener,
// which must return null for a missing path, a directory and a device node.
TEST(SwapBytes32Test, ReversesWholeGroupsAndLeavesTheTail) {
  std::uint8_t b[] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10};
  SwapBytes32(b, sizeof b);
  const std::uint8_t expected[] = {4, 3, 2, 1, 8, 7, 6, 5, 9, 10};
  EXPECT_TRUE(std::equal(std::begin(b), std::end(b), std::begin(expected)));
  SwapBytes32(b, 3);  // no whole group
  EXPECT_EQ(b[0], 4);
}

TEST(CldReaderTest, ReadsTheFieldsAtTheirOffsets) {
  mkcld::LoadImage image;
  image.startAddress = 0x7654321;
  mkcld::Section s;
  s.memorySpace = mkcld::kY;
  s.loadAddress = 0x0123;
  s.words = {0x12345678, 0x00ABCDEF};
  s.repeatBlock = true;
  s.repeatCount = 9;
  image.sections = {s, mkcld::ReserveSection(".bss", mkcld::kL, 0x200, 5)};
  MemoryLoadFile file(mkcld::WriteLoadFile(image));
  CldReader reader(file);
  ASSERT_EQ(reader.ReadHeaders(), kLoadOk);
  EXPECT_EQ(reader.fileHeader().Magic, 709);
  EXPECT_EQ(reader.fileHeader().SectionCount, 2u);
  EXPECT_EQ(reader.runtimeHeader().StartAddress, 0x7654321);
  // Repeat block of two words: read, then refused as a section the board cannot take.
  EXPECT_EQ(reader.ReadSectionHeaders(), kBadSection);
  ASSERT_EQ(reader.sections().size(), 2u);
  const SectionHeader& a = reader.sections()[0];
  EXPECT_EQ(a.LoadAddress, 0x0123);
  EXPECT_EQ(a.MemorySpace, kSpaceY);
  EXPECT_EQ(a.RepeatCount, 9);
  EXPECT_EQ(a.WordCount, 2);
  // Data starts behind 88 bytes of leading headers and one 52-byte header per section: 88 + 2 * 52
  // = 192.
  EXPECT_EQ(a.DataOffset, 88 + 2 * 52);
  EXPECT_TRUE(a.IsRepeatBlock());
  const SectionHeader& bss = reader.sections()[1];
  // An L location takes a pair of words, so the 5 reserved locations count as 10 words.
  EXPECT_EQ(bss.WordCount, 10);
  EXPECT_EQ(bss.DataOffset, 0);
  EXPECT_FALSE(bss.IsLoaded());

  ASSERT_EQ(reader.SeekData(a), kLoadOk);
  std::uint32_t words[2];
  ASSERT_EQ(reader.ReadWords(2, words), kLoadOk);
  EXPECT_EQ(words[0], 0x12345678u);
  EXPECT_EQ(words[1], 0x00ABCDEFu);
  // Both words are used up and the reserve section stores none, so one more word must fail.
  EXPECT_EQ(reader.ReadWords(1, words), kShortSectionData);
}

TEST(LoadFileTest, DiskFileOpensOnlyRegularFiles) {
  EXPECT_EQ(OpenDiskLoadFile("/nonexistent/x.cld"), nullptr);
  EXPECT_EQ(OpenDiskLoadFile("/tmp"), nullptr);
  EXPECT_EQ(OpenDiskLoadFile("/dev/null"), nullptr);
}

}  // namespace
}  // namespace loader
