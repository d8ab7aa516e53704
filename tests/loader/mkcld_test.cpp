// mkcld's description reader, and the tirnak.cld the build makes with it.

#include <gtest/gtest.h>

#include <fstream>
#include <set>

#include "cld_reader.h"
#include "cld_writer.h"
#include "load_file.h"
#include "program_id.h"
#include "result_codes.h"

namespace loader {
namespace {

// Feeds text descriptions to mkcld::ParseDescription and checks the image it fills, or the error
// text it leaves when it returns false. The last test opens the built TIRNAK_CLD with the loader's
// own CldReader, so writer and reader are checked against each other on a real file.
TEST(MkcldTest, ReadsADescription) {
  mkcld::LoadImage image;
  std::string error;
  ASSERT_TRUE(
      mkcld::ParseDescription("# a comment\n"
                              "start 1F00\n"
                              "section code P 0040\n"
                              "  0C0040 000000   # two words\n"
                              "  123456\n"
                              "section pair L 10\n"
                              "  000001 000002\n"
                              "section zero X 0200 repeat 16\n"
                              "  000000\n"
                              "section buf Y 0400 reserve 8\n",
                              image, error))
      << error;
  EXPECT_EQ(image.startAddress, 0x1F00);
  ASSERT_EQ(image.sections.size(), 4u);
  // Data lines of a section join into one word list, with the trailing # text dropped.
  EXPECT_EQ(image.sections[0].words, (std::vector<std::uint32_t>{0x0C0040, 0, 0x123456}));
  EXPECT_EQ(image.sections[1].memorySpace, mkcld::kL);
  // Addresses are read as hex, so "10" means 0x10, while the repeat count below is decimal: "16"
  // means 16.
  EXPECT_EQ(image.sections[1].loadAddress, 0x10);
  EXPECT_TRUE(image.sections[2].repeatBlock);
  EXPECT_EQ(image.sections[2].repeatCount, 16);
  EXPECT_EQ(image.sections[3].wordCount, std::optional<std::int32_t>(8));
  // A reserve has no data in the file, which an explicit offset of 0 records next to its count.
  EXPECT_EQ(image.sections[3].dataOffset, std::optional<std::int32_t>(0));
}

TEST(MkcldTest, RefusesBadDescriptionsNamingTheLine) {
  struct Case {
    const char* text;
    const char* line;
  };
  // Number faults sit just past the limit: hex 10000 needs 17 bits, 1000000 needs 25. Rules about
  // a section as a whole, such as pairs for L, are matched by their wording instead of a line
  // number.
  const Case cases[] = {
      {"section a P 0\n 1\n", "no start"},
      {"start 10000\n", "line 1"},
      {"start 0\nsection a Q 0\n 1\n", "line 2"},
      {"start 0\nsection a P 0\n 1000000\n", "line 3"},
      {"start 0\nsection a P 0\n xyz\n", "line 3"},
      {"start 0\n 123\n", "line 2"},
      {"start 0\nsection a L 0\n 1 2 3\n", "needs pairs"},
      {"start 0\nsection a X 0 repeat 4\n 1 2\n", "one location"},
      {"start 0\nsection a X 0 repeat\n", "line 2"},
      {"start 0\nsection a X 0 often 3\n", "line 2"},
      {"start 0\nsection a X 0\n", "no data"},
      {"start 0\nsection averylongname X 0\n 1\n", "line 2"},
  };
  for (const Case& c : cases) {
    mkcld::LoadImage image;
    std::string error;
    EXPECT_FALSE(mkcld::ParseDescription(c.text, image, error)) << c.text;
    EXPECT_NE(error.find(c.line), std::string::npos) << c.text << " -> " << error;
  }
}

TEST(TirnakCldTest, HoldsEverySpaceARepeatBlockAReserveAndTheIdBlock) {
  auto file = OpenDiskLoadFile(TIRNAK_CLD);
  ASSERT_NE(file, nullptr);
  CldReader reader(*file);
  ASSERT_EQ(reader.ReadHeaders(), kLoadOk);
  ASSERT_EQ(reader.ReadSectionHeaders(), kLoadOk);
  std::set<std::int32_t> spaces;
  int repeats = 0, reserves = 0;
  const SectionHeader* id = nullptr;
  for (const SectionHeader& s : reader.sections()) {
    spaces.insert(s.MemorySpace);
    repeats += s.IsRepeatBlock();
    reserves += !s.IsLoaded();
    // Space and address are both compared, since the same address can exist in another space. The
    // pointer refers to the reader's own section list, so the reader must outlive it.
    if (s.MemorySpace == kSpaceP && s.LoadAddress == board::kProgramIdAddress) id = &s;
  }
  EXPECT_EQ(spaces, (std::set<std::int32_t>{kSpaceP, kSpaceX, kSpaceY, kSpaceL}));
  EXPECT_EQ(repeats, 1);
  EXPECT_EQ(reserves, 1);
  ASSERT_NE(id, nullptr);
  // Must hold before the read below, whose buffer has room for exactly four words.
  ASSERT_EQ(id->WordCount, 4);
  ASSERT_EQ(reader.SeekData(*id), kLoadOk);
  std::uint32_t words[4];
  ASSERT_EQ(reader.ReadWords(4, words), kLoadOk);
  for (std::size_t i = 0; i < board::kProgramIdWords.size(); ++i)
    EXPECT_EQ(words[i], board::kProgramIdWords[i]);
  // Words are 24 bits wide, so the shift leaves the top byte: 0x020100 would give 2.
  EXPECT_EQ(words[3] >> 16, board::kProgramMajorVersion);
  EXPECT_EQ(reader.runtimeHeader().StartAddress, 0x0040);
}

}  // namespace
}  // namespace loader
