// The boot protocol as it reaches the line: what each load file becomes on the wire, the
// result codes and their messages, and the waits, over a recording link on a virtual clock.

#include "boot_loader.h"

#include <gtest/gtest.h>

#include <ostream>

#include "memory_files.h"
#include "recording_link.h"
#include "result_codes.h"
#include "wire_bytes.h"

namespace loader::test {
namespace {

constexpr std::uint16_t kLoadBaud = 57600;

std::vector<std::uint32_t> Slice(const std::vector<std::uint32_t>& w, std::size_t from,
                                 std::size_t n) {
  return {w.begin() + static_cast<long>(from), w.begin() + static_cast<long>(from + n)};
}

// Builds a complete load file in memory. The default start address shows up on the wire as 00 40
// after the start command 04.
Bytes FileOf(std::vector<mkcld::Section> sections, std::int32_t start = 0x0040) {
  mkcld::LoadImage image;
  image.startAddress = start;
  image.sections = std::move(sections);
  return mkcld::WriteLoadFile(image);
}

// Runs one loader against a recording link on a virtual clock. The members are built in the order
// they are declared: the link needs the clock and the loader needs the link, so reordering them
// would hand out objects not yet built.
class BootTest : public ::testing::Test {
 protected:
  explicit BootTest(Variant variant = Variant::Program) : loader(link, variant) {}

  // Boots once and returns the result code; std::nullopt stands for a file that cannot be opened.
  // BootBoard returning true only means that the boot was accepted, so failed boots pass that
  // check too. Taking the result clears it, which a console loader needs after a failure before it
  // accepts another boot.
  std::int16_t Boot(std::optional<Bytes> file, bool start = true, std::uint16_t baud = kLoadBaud) {
    loader.SetFileOpener(OpenerFor(std::move(file), use));
    EXPECT_TRUE(loader.BootBoard("x.cld", baud, start));
    EXPECT_FALSE(use->open) << "the load file must be closed when the boot returns";
    return loader.TakeBootResult();
  }

  platform::VirtualClock clock;
  RecordingLink link{clock};
  BootLoader loader;
  std::shared_ptr<FileUse> use = std::make_shared<FileUse>();
};

TEST(RateValueTest, RoundsToNearestWithHalvesUp) {
  struct Case {
    std::uint16_t baud, value;
  };
  // 625000 / baud: 57600 -> 10.85, 19200 -> 32.55, 1200 -> 520.83, 38400 -> 16.28,
  // 2000 -> 312.5 and 10000 -> 62.5 (halves), 10 -> 62500, 65535 -> 9.54.
  for (const Case c : {Case{57600, 10}, Case{19200, 32}, Case{1200, 520}, Case{38400, 15},
                       Case{2000, 312}, Case{10000, 62}, Case{10, 62499}, Case{65535, 9}}) {
    EXPECT_EQ(RateValue(c.baud), c.value) << c.baud;
    EXPECT_TRUE(RateIsValid(c.baud));
  }
  // 625000 / 9 is about 69444, too large for the 16-bit value, and 0 has no quotient. 10 is the
  // lowest rate that works.
  EXPECT_FALSE(RateIsValid(9));
  EXPECT_FALSE(RateIsValid(0));
}

TEST_F(BootTest, HandshakeSendsTheRateValueAtTwelveHundred) {
  struct Case {
    std::uint16_t baud;
    Bytes value;
  };
  for (const Case& c :
       {Case{57600, {0x00, 0x0A}}, Case{19200, {0x00, 0x20}}, Case{1200, {0x02, 0x08}}}) {
    link.ops.clear();
    ASSERT_EQ(Boot(FileOf({}), true, c.baud), kLoadOk) << c.baud;
    // At a load rate of 1200 the whole load is recorded under the same rate as the handshake, so
    // only the first two bytes are compared. 520 goes out as 02 08, high byte first.
    const Bytes atBootRate = link.BytesAt(1200);
    ASSERT_GE(atBootRate.size(), 2u);
    EXPECT_EQ(Bytes(atBootRate.begin(), atBootRate.begin() + 2), c.value) << c.baud;
  }
}

TEST_F(BootTest, BadRateIsRefusedBeforeAnythingIsDone) {
  EXPECT_EQ(Boot(FileOf({}), true, 9), kBadRate);
  EXPECT_TRUE(link.ops.empty());
  EXPECT_EQ(use->opens, 0);
  EXPECT_EQ(BootMessage(kBadRate, Variant::Program), "Load rate too low");
}

TEST_F(BootTest, EmptyFileGetsHandshakeAndStart) {
  ASSERT_EQ(Boot(FileOf({}, 0x1234)), kLoadOk);
  // After the rate value 00 0A come the command 04 and the start address, high byte first. With
  // start off, the single byte 05 ends the load instead.
  EXPECT_EQ(link.Bytes(), (Bytes{0x00, 0x0A, 0x04, 0x12, 0x34}));
  ASSERT_EQ(Boot(FileOf({}, 0x1234), false), kLoadOk);
  EXPECT_EQ(link.BytesAt(kLoadBaud).back(), 0x05);
}

TEST_F(BootTest, BlockSplits) {
  const auto w20 = Counting(20, 0x100001);
  struct Case {
    const char* name;
    mkcld::Section section;
    Bytes expected;
  };
  // A plain section is cut into blocks of at most eight words. A location in L holds two words, so
  // there the counts and addresses go by locations: 20 words are 10 locations, sent as 4, 4 and 2
  // from 0x10, 0x14 and 0x18. A repeat section is expected as one block with its full count, 16
  // here, without a cut at eight.
  const Case cases[] = {
      {"P 20 words at 0x40", Plain(mkcld::kP, 0x40, w20),
       Concat({Block(0, 0x40, 8, Slice(w20, 0, 8)), Block(0, 0x48, 8, Slice(w20, 8, 8)),
               Block(0, 0x50, 4, Slice(w20, 16, 4))})},
      {"L 20 words at 0x10", Plain(mkcld::kL, 0x10, w20),
       Concat({Block(3, 0x10, 4, Slice(w20, 0, 8)), Block(3, 0x14, 4, Slice(w20, 8, 8)),
               Block(3, 0x18, 2, Slice(w20, 16, 4))})},
      {"L 6 words at 0x100", Plain(mkcld::kL, 0x100, Counting(6)), Block(3, 0x100, 3, Counting(6))},
      {"Y repeat of one word, 16 times", Repeat(mkcld::kY, 0, 16, {0x00ABCD}),
       Block(2, 0, 16, {0x00ABCD}, 16)},
      {"X repeat of 1, 16 times", Repeat(mkcld::kX, 0, 16, {0x000001}),
       Block(1, 0, 16, {0x000001}, 16)},
      {"L repeat of one location, 3 times", Repeat(mkcld::kL, 0x20, 3, {7, 8}),
       Block(3, 0x20, 3, {7, 8}, 3)},
  };
  for (const Case& c : cases) {
    link.ops.clear();
    ASSERT_EQ(Boot(FileOf({c.section}, 0x0040)), kLoadOk) << c.name;
    EXPECT_EQ(link.BytesAt(kLoadBaud), Concat({c.expected, {0x04, 0x00, 0x40}})) << c.name;
  }
}

TEST_F(BootTest, TopByteOfADataWordIsNotSent) {
  ASSERT_EQ(Boot(FileOf({Plain(mkcld::kX, 0, {0x12345678})}), false), kLoadOk);
  EXPECT_EQ(link.BytesAt(kLoadBaud), (Bytes{1, 0, 0, 0, 1, 0x34, 0x56, 0x78, 0x05}));
}

TEST_F(BootTest, SectionsWithoutDataAreSkippedWithoutASeek) {
  mkcld::Section noWords = Plain(mkcld::kP, 0x10, {});
  noWords.dataOffset = 200;  // points somewhere, but has no words
  mkcld::Section loaded = Plain(mkcld::kY, 0x30, {0xAAAAAA});
  const Bytes file = FileOf({mkcld::ReserveSection(".bss", mkcld::kX, 0, 64), noWords, loaded});
  ASSERT_EQ(Boot(file, false), kLoadOk);
  EXPECT_EQ(use->seeks, 1);
  EXPECT_EQ(link.BytesAt(kLoadBaud), Concat({Block(2, 0x30, 1, {0xAAAAAA}), {0x05}}));
}

TEST_F(BootTest, RepeatBlockOfNoLocationsSendsNothingAndGoesOn) {
  // The X section has a data word but a repeat count of 0, so there is no location to fill. It is
  // valid and must not end the load, which the P block after it shows.
  const Bytes file = FileOf({Repeat(mkcld::kX, 0, 0, {5}), Plain(mkcld::kP, 0, {9})});
  ASSERT_EQ(Boot(file, false), kLoadOk);
  EXPECT_EQ(link.BytesAt(kLoadBaud), Concat({Block(0, 0, 1, {9}), {0x05}}));
}

// A file with a valid file header of the given fields and a runtime header.
Bytes Header(std::int32_t magic, std::int32_t runtimeSize, std::uint32_t count) {
  mkcld::LoadImage image;
  image.magic = magic;
  image.runtimeHeaderSize = runtimeSize;
  // Set apart from the sections, of which the image has none, so a file can claim any count and be
  // judged on its header alone.
  image.sectionCount = count;
  return mkcld::WriteLoadFile(image);
}

TEST_F(BootTest, HeaderChecksComeInOrder) {
  struct Case {
    const char* name;
    Bytes file;
    std::int16_t code;
  };
  // Rewrites the magic 709 = 0x2C5 low byte first. Load files hold it high byte first, so this one
  // reads as 0xC5020000 and is refused.
  Bytes littleEndian = Header(709, 60, 0);
  littleEndian[0] = 0xC5, littleEndian[1] = 0x02, littleEndian[2] = 0, littleEndian[3] = 0;
  // The order of the checks is magic, runtime header size, section count: a file wrong in several
  // ways reports the first. The magic is compared at full width, so 709 + 0x10000 is no match, and
  // a count of 0x80000000 is too many rather than negative.
  const Case cases[] = {
      {"all three wrong", Header(708, 28, 256), kNotCld},
      {"little-endian magic", littleEndian, kNotCld},
      {"magic right in its low 16 bits only", Header(709 + 0x10000, 60, 0), kNotCld},
      {"magic with its top bit set", Header(std::int32_t(0x800002C5u), 60, 0), kNotCld},
      {"runtime size 28 and 256 sections", Header(709, 28, 256), kNotAbsolute},
      {"256 sections", Header(709, 60, 256), kTooManySections},
      {"top bit of the count set", Header(709, 60, 0x80000000u), kTooManySections},
      {"no sections", Header(709, 60, 0), kLoadOk},
  };
  for (const Case& c : cases) {
    link.ops.clear();
    EXPECT_EQ(Boot(c.file), c.code) << c.name;
    if (c.code != kLoadOk) {
      EXPECT_TRUE(link.Bytes().empty()) << c.name;
    }
  }
}

TEST_F(BootTest, TwoHundredFiftyFiveSectionsAreAccepted) {
  std::vector<mkcld::Section> sections;
  // One word each at addresses 0 to 254, the largest section count that is accepted; the 256th
  // section below tips it over.
  for (int i = 0; i < 255; ++i) sections.push_back(Plain(mkcld::kP, i, {std::uint32_t(i)}));
  ASSERT_EQ(Boot(FileOf(sections), false), kLoadOk);
  // 255 one-word blocks of 8 bytes, then the end command.
  EXPECT_EQ(link.BytesAt(kLoadBaud).size(), 255u * 8 + 1);

  sections.push_back(Plain(mkcld::kP, 255, {255}));
  EXPECT_EQ(Boot(FileOf(sections), false), kTooManySections);
}

TEST_F(BootTest, ResultCodesAndTheirMessages) {
  const Bytes good = FileOf({Plain(mkcld::kP, 0x40, Counting(10)), Plain(mkcld::kX, 0, {1})});
  struct Case {
    std::int16_t code;
    std::optional<Bytes> file;
    bool answer, ack;
    const char* program;
    const char* console;
  };
  // The cuts follow the file's layout: a 28-byte file header, a 60-byte runtime header ending at
  // 88, then 52 bytes for each section header. 27 is one byte short of the first, 40 lies inside
  // the second, and 88 + 52 + 20 inside the second section's header. Dropping two bytes at the end
  // breaks the last data word.
  const Case cases[] = {
      {0, good, true, true, "Load successful", "Loaded OK"},
      {1, std::nullopt, true, true, "Can't find load file", "Can't find load file"},
      {2, Bytes(good.begin(), good.begin() + 27), true, true, "Error reading fileheader",
       "Error reading fileheader"},
      {3, Header(0x2C6, 60, 0), true, true, "File is not a .CLD", "File is not a .CLD"},
      {4, Header(709, 28, 0), true, true, "File is not an absolute object file",
       "File is not an absolute object file"},
      {5, Header(709, 60, 300), true, true, "More than 255 sections in the file",
       "More than 255 sections in the file"},
      {6, Bytes(good.begin(), good.begin() + 40), true, true, "Error reading runtime header",
       "Error reading runtime header"},
      {7, good, false, true, "Timeout from EVM during boot", "EVM not responding"},
      {8, Bytes(good.begin(), good.begin() + 88 + 52 + 20), true, true,
       "Error reading section header", "Error reading section header"},
      {9, Bytes(good.begin(), good.end() - 2), true, true, "Error reading section data",
       "Error reading section data"},
      {10, good, true, false, "EVM did not acknowledge", "EVM did not acknowledge"},
  };
  for (const Case& c : cases) {
    link.ops.clear();
    link.answerHandshake = c.answer;
    link.acknowledgeStart = c.ack;
    EXPECT_EQ(Boot(c.file), c.code);
    EXPECT_EQ(BootMessage(c.code, Variant::Program), c.program);
    EXPECT_EQ(BootMessage(c.code, Variant::Console), c.console);
    EXPECT_LE(BootMessage(c.code, Variant::Console).size(), 35u);
  }
}

TEST_F(BootTest, NoAnswerSendsNothingAfterTheRateValue) {
  link.answerHandshake = false;
  ASSERT_EQ(Boot(FileOf({Plain(mkcld::kP, 0, Counting(4))})), kHandshakeTimeout);
  EXPECT_EQ(link.Bytes(), (Bytes{0x00, 0x0A}));
  // Codes 1..7 leave the link at the reset's rate.
  EXPECT_EQ(link.ops.back().rate, 1200);
}

TEST_F(BootTest, AnswerPendingFromBeforeTheBootIsNotTakenForTheHandshake) {
  link.answerHandshake = false;
  // The stray answer is on the link before the boot begins. Were it taken for the handshake, the
  // block would follow the rate value and the result would not be a time-out.
  link.LeaveStrayAnswer();
  ASSERT_EQ(Boot(FileOf({Plain(mkcld::kP, 0, Counting(4))})), kHandshakeTimeout);
  EXPECT_EQ(link.Bytes(), (Bytes{0x00, 0x0A}));
}

TEST_F(BootTest, ShortDataReadEndsAfterTheBlockHeaderWentOut) {
  const Bytes file = FileOf({Plain(mkcld::kP, 0x40, Counting(10))});
  // Four bytes are one data word in the file, so the tenth word is missing. The second block would
  // carry words nine and ten; its header is sent before its data is read, which is why it is on
  // the wire.
  ASSERT_EQ(Boot(Bytes(file.begin(), file.end() - 4)), kShortSectionData);
  // The first block went out whole; of the second only its header.
  EXPECT_EQ(link.BytesAt(kLoadBaud),
            Concat({Block(0, 0x40, 8, Counting(8)), Bytes{0, 0x00, 0x48, 0x00, 0x02}}));
}

TEST_F(BootTest, MissingFileStillResetsTheBoard) {
  ASSERT_EQ(Boot(std::nullopt), kCantOpenFile);
  // The reset does not depend on the file: the lines go up first, and the rate is left at 1200
  // though no byte is sent.
  ASSERT_EQ(link.ops.front().kind, LinkOp::Lines);
  EXPECT_EQ(link.ops.front().value, 1u);
  EXPECT_EQ(link.Count(LinkOp::Byte), 0);
  const auto lastBaud = std::find_if(link.ops.rbegin(), link.ops.rend(),
                                     [](const LinkOp& op) { return op.kind == LinkOp::Baud; });
  ASSERT_NE(lastBaud, link.ops.rend());
  EXPECT_EQ(lastBaud->value, 1200u);
}

TEST_F(BootTest, ResetHoldsTheLinesForTwoTicksThenLowForTwo) {
  loader.ResetBoard();
  std::vector<platform::Micros> at;
  for (const LinkOp& op : link.ops)
    if (op.kind == LinkOp::Lines) at.push_back(op.at);
  ASSERT_EQ(at.size(), 2u);
  // About 54925 µs. A wait can begin anywhere within a tick, so two ticks last more than one tick
  // length and at most two; the extra 1 allows for rounding to whole microseconds.
  constexpr double kTick = 1e6 * 65536 / 1193182;  // [µs]
  EXPECT_GT(at[1] - at[0], kTick);
  EXPECT_LE(at[1] - at[0], 2 * kTick + 1);
  EXPECT_EQ(link.ops[1].kind, LinkOp::Idle);
  // Each Idle jumps to a tick boundary, so a 2-tick phase takes at most 2 polls.
  EXPECT_LE(link.Count(LinkOp::Idle), 4);
}

TEST_F(BootTest, SecondBootDuringAWaitIsRefused) {
  int nested = 0;
  bool nestedResult = true;
  link.onIdle = [&] {
    // Idle runs inside the outer boot's wait, so this call arrives while a boot is under way. The
    // counter lets only the first poll try it.
    if (nested++ == 0) {
      EXPECT_TRUE(loader.Busy());
      nestedResult = loader.BootBoard("other.cld", kLoadBaud, true);
    }
  };
  ASSERT_EQ(Boot(FileOf({Plain(mkcld::kP, 0, {1})})), kLoadOk);
  EXPECT_FALSE(nestedResult);
  EXPECT_EQ(use->opens, 1);
  EXPECT_EQ(link.Count(LinkOp::Lines), 2);  // one reset only
  EXPECT_FALSE(loader.Busy());
}

TEST_F(BootTest, BadSectionsAreRefusedBeforeAnyDataIsSent) {
  // Starts from a valid section of four words at X:0x10 and lets each case change it, so that the
  // change is the one thing wrong.
  auto section = [](auto change) {
    mkcld::Section s = Plain(mkcld::kX, 0x10, Counting(4));
    change(s);
    return s;
  };
  struct Case {
    const char* name;
    mkcld::Section bad;
  };
  // Four words from 0xFFFE end at 0x10001, and a repeat of 0xFFF1 locations from 0x10 ends at
  // 0x10000, one past the top. An L section needs an even word count, two for each location. The
  // last case has no data to send, yet its memory space is still checked.
  const Case cases[] = {
      {"repeat block of two words in X", section([](mkcld::Section& s) {
         s.words = {1, 2}, s.repeatBlock = true, s.repeatCount = 4;
       })},
      {"odd L count",
       section([](mkcld::Section& s) { s.memorySpace = mkcld::kL, s.words = Counting(5); })},
      {"memory space 4", section([](mkcld::Section& s) { s.memorySpace = 4; })},
      {"memory space -1", section([](mkcld::Section& s) { s.memorySpace = -1; })},
      {"address beyond 16 bits", section([](mkcld::Section& s) { s.loadAddress = 0x10000; })},
      {"negative address", section([](mkcld::Section& s) { s.loadAddress = -1; })},
      {"last location beyond 16 bits", section([](mkcld::Section& s) { s.loadAddress = 0xFFFE; })},
      {"word count beyond 16 bits", section([](mkcld::Section& s) { s.wordCount = 0x10000; })},
      {"repeat count beyond 16 bits", section([](mkcld::Section& s) {
         s.words = {1}, s.repeatBlock = true, s.repeatCount = 0x10000;
       })},
      {"repeat past the top address", section([](mkcld::Section& s) {
         s.words = {1}, s.repeatBlock = true, s.repeatCount = 0xFFF1;
       })},
      {"negative repeat count",
       section([](mkcld::Section& s) { s.words = {1}, s.repeatBlock = true, s.repeatCount = -1; })},
      {"reserve-only in space 7", [] { return mkcld::ReserveSection(".bss", 7, 0, 16); }()},
  };
  for (const Case& c : cases) {
    link.ops.clear();
    *use = FileUse{};
    // A good section goes first. Nothing of it may be sent either, which shows that the sections
    // are checked before the first block goes out; no seek means no data was read. Bytes at 1200
    // are not ruled out here.
    EXPECT_EQ(Boot(FileOf({Plain(mkcld::kP, 0, {1}), c.bad})), kBadSection) << c.name;
    EXPECT_TRUE(link.BytesAt(kLoadBaud).empty()) << c.name;
    EXPECT_EQ(use->seeks, 0) << c.name;
  }
  EXPECT_EQ(BootMessage(kBadSection, Variant::Program), "Bad section in load file");
  // At the edge: the last location at 0xFFFF is fine.
  EXPECT_EQ(Boot(FileOf({Plain(mkcld::kX, 0xFFFC, Counting(4))})), kLoadOk);
}

TEST_F(BootTest, ADroppedByteEndsTheBoot) {
  link.dropFrom = 5;  // the rate value, then the first three bytes of the first block
  EXPECT_EQ(Boot(FileOf({Plain(mkcld::kP, 0, Counting(4))})), kCancelled);
  EXPECT_EQ(link.Bytes().size(), 5u);
  // Nothing is awaited after the drop.
  EXPECT_EQ(link.ops.back().kind, LinkOp::Byte);
  EXPECT_EQ(BootMessage(kCancelled, Variant::Program), "Load cancelled");
}

TEST(BootPortLostTest, AHangUpEndsTheBootWithItsOwnCodeWhateverWasSent) {
  const Bytes file = FileOf({Plain(mkcld::kP, 0, Counting(300))});
  constexpr std::size_t kLast = 0;  // stands for the boot's last byte
  struct Case {
    const char* name;
    Variant variant;
    std::size_t loseAt;   // the byte (counting from 1) after which the port is dead
    std::size_t expectedSent;
  };
  const Case cases[] = {
      {"program, at the rate value", Variant::Program, 1, 1},
      {"program, in the middle of the data", Variant::Program, 200, 200},
      // The start command went out whole; the ack wait ends at the loss.
      {"program, awaiting the start ack", Variant::Program, kLast, kLast},
      {"console, at the rate value", Variant::Console, 1, 1},
      {"console, in the middle of the data", Variant::Console, 200, 200},
      // Everything was taken: without the loss it would be "Loaded OK".
      {"console, after the end command", Variant::Console, kLast, kLast},
  };
  for (const Case& c : cases) {
    // The whole boot first, to know where its last byte is.
    std::size_t total = 0;
    {
      platform::VirtualClock clock;
      RecordingLink link{clock};
      BootLoader loader(link, c.variant);
      loader.SetFileOpener(OpenerFor(file));
      ASSERT_TRUE(loader.BootBoard("x", kLoadBaud, true));
      ASSERT_EQ(loader.TakeBootResult(), kLoadOk);
      total = link.sent;
    }
    const std::size_t loseAt = c.loseAt == kLast ? total : c.loseAt;
    platform::VirtualClock clock;
    RecordingLink link{clock};
    link.loseAfter = loseAt;
    BootLoader loader(link, c.variant);
    loader.SetFileOpener(OpenerFor(file));
    ASSERT_TRUE(loader.BootBoard("x", kLoadBaud, true)) << c.name;
    EXPECT_EQ(loader.TakeBootResult(), kPortLost) << c.name;
    EXPECT_EQ(link.sent, c.expectedSent == kLast ? total : c.expectedSent) << c.name;
    // The loss ends a wait at once rather than at its time-out.
    EXPECT_LT(link.Count(LinkOp::Idle), 12) << c.name;
  }
  EXPECT_EQ(BootMessage(kPortLost, Variant::Program), "COM port lost during boot");
  EXPECT_EQ(BootMessage(kPortLost, Variant::Console), "Port lost: the device hung up");
  EXPECT_LE(BootMessage(kPortLost, Variant::Console).size(), 35u);
}

// How long the loader waits for an answer that never comes: from the last byte it sent to
// its return, more than n - 1 ticks and at most n.
struct WaitCase {
  const char* name;
  Variant variant;
  bool silentHandshake;  // no answer to the rate value; otherwise no start ack
  bool startBoard;       // the console's separate start
  std::int16_t code;
  int ticks;
};
// Printed as its name, so that the case's test name is the same in every build.
inline void PrintTo(const WaitCase& c, std::ostream* os) { *os << c.name; }

class WaitLengthTest : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WaitLengthTest, EndsAtTheNthTickBoundary) {
  const WaitCase& c = GetParam();
  platform::VirtualClock clock;
  RecordingLink link{clock};
  BootLoader loader(link, c.variant);
  loader.SetFileOpener(OpenerFor(FileOf({Plain(mkcld::kP, 0x40, {1})})));
  // StartBoard is tried on a board that has been loaded, so this boot must run before an answer is
  // withheld.
  if (c.startBoard) {
    ASSERT_TRUE(loader.BootBoard("x.cld", kLoadBaud, false));
    ASSERT_EQ(loader.TakeBootResult(), kLoadOk);
  }
  // Withholds exactly one answer: with a silent handshake the start ack stays on, otherwise the
  // handshake is answered and the ack is missing.
  link.answerHandshake = !c.silentHandshake;
  link.acknowledgeStart = c.silentHandshake;
  clock.Advance(20'000);  // start the waits away from a tick boundary
  ASSERT_TRUE(c.startBoard ? loader.StartBoard(0x40) : loader.BootBoard("x.cld", kLoadBaud, true));
  EXPECT_EQ(loader.TakeBootResult(), c.code);
  platform::Micros lastByte = 0;
  // The last byte sent marks the start of the wait. Bytes of a preceding load are in the record
  // too and are overtaken by later ones.
  for (const LinkOp& op : link.ops)
    if (op.kind == LinkOp::Byte) lastByte = op.at;
  constexpr double kTick = 1e6 * 65536 / 1193182;  // [µs]
  const auto waited = static_cast<double>(clock.Now() - lastByte);
  EXPECT_GT(waited, (c.ticks - 1) * kTick);
  EXPECT_LE(waited, c.ticks * kTick + 1);
}

// The handshake wait is 2 ticks in the program variant and 5 in the console's. A console load ends
// without awaiting a start ack, so that wait is reached through StartBoard. The names must be
// unique and made of letters and digits, since GoogleTest builds the test names from them.
INSTANTIATE_TEST_SUITE_P(
    Waits, WaitLengthTest,
    ::testing::Values(
        WaitCase{"ProgramHandshake", Variant::Program, true, false, kHandshakeTimeout, 2},
        WaitCase{"ProgramStartAck", Variant::Program, false, false, kNoStartAck, 5},
        WaitCase{"ConsoleHandshake", Variant::Console, true, false, kHandshakeTimeout, 5},
        WaitCase{"ConsoleStartAck", Variant::Console, false, true, kNoStartAck, 5}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(BootShutdownTest, ShuttingDownEndsAWait) {
  platform::VirtualClock clock;
  RecordingLink link{clock};
  link.answerHandshake = false;
  bool shuttingDown = false;
  BootLoader loader(link, Variant::Program, [&] { return shuttingDown; });
  loader.SetFileOpener(OpenerFor(FileOf({})));
  link.onIdle = [&] {
    // Two bytes are the rate value, so the flag rises in the handshake wait. The answer does not
    // come, and the loader reports kCancelled rather than the time-out.
    if (link.Count(LinkOp::Byte) == 2) shuttingDown = true;
  };
  ASSERT_TRUE(loader.BootBoard("x", kLoadBaud, true));
  EXPECT_EQ(loader.TakeBootResult(), kCancelled);
}

// The console variant leaves the reset to others, so a test here resets the board itself before
// another handshake after a failed one.
class ConsoleBootTest : public BootTest {
 protected:
  ConsoleBootTest() : BootTest(Variant::Console) {}
  // What the UART driver's reset does to the board: lines up, then down.
  void ResetTheBoard() {
    link.SetLines(true);
    link.SetLines(false);
  }
};

TEST_F(ConsoleBootTest, LoadsWithoutResetAndEndsWithTheEndCommand) {
  const Bytes file = FileOf({Plain(mkcld::kY, 0x20, {0x123456})}, 0x0ABC);
  // start is true here and still no 04 goes out: this variant keeps the start address for
  // LastStartAddress and ends the load with 05.
  ASSERT_EQ(Boot(file, /*start=*/true), kLoadOk);
  EXPECT_EQ(link.Count(LinkOp::Lines), 0);
  ASSERT_EQ(link.ops.front().kind, LinkOp::Baud);
  EXPECT_EQ(link.ops.front().value, 1200u);
  EXPECT_EQ(link.BytesAt(1200), (Bytes{0x00, 0x0A}));
  EXPECT_EQ(link.BytesAt(kLoadBaud), Concat({Block(2, 0x20, 1, {0x123456}), {0x05}}));
  EXPECT_EQ(loader.LastStartAddress(), 0x0ABC);
}

TEST_F(ConsoleBootTest, ResetIsLeftToTheUartDriver) {
  loader.ResetBoard();
  EXPECT_TRUE(link.ops.empty());
}

TEST_F(ConsoleBootTest, PendingFailureBlocksUntilTaken) {
  link.answerHandshake = false;
  loader.SetFileOpener(OpenerFor(FileOf({}, 0x0777)));
  ASSERT_TRUE(loader.BootBoard("a.cld", kLoadBaud, false));
  // Reading with LastBootResult leaves the result in place. While a failure is pending, BootBoard
  // and StartBoard return false and touch nothing on the link; TakeBootResult clears it and lets
  // the next boot in.
  EXPECT_EQ(loader.LastBootResult(), kHandshakeTimeout);
  // The start address was kept as soon as the runtime header was read.
  EXPECT_EQ(loader.LastStartAddress(), 0x0777);
  const std::size_t ops = link.ops.size();
  EXPECT_FALSE(loader.BootBoard("a.cld", kLoadBaud, false));
  EXPECT_FALSE(loader.StartBoard(0x40));
  EXPECT_EQ(link.ops.size(), ops);
  EXPECT_EQ(loader.TakeBootResult(), kHandshakeTimeout);
  link.answerHandshake = true;
  // The silent board went on to its load rate; a reset brings it back to listening.
  ResetTheBoard();
  EXPECT_TRUE(loader.BootBoard("a.cld", kLoadBaud, false));
  EXPECT_EQ(loader.TakeBootResult(), kLoadOk);
}

TEST_F(ConsoleBootTest, StartBoardHandshakesAtTwelveHundredThenStarts) {
  ASSERT_EQ(Boot(FileOf({Plain(mkcld::kP, 0x40, {1})})), kLoadOk);
  link.ops.clear();
  ASSERT_TRUE(loader.StartBoard(0x1FFF));
  EXPECT_EQ(loader.TakeBootResult(), kLoadOk);
  // The rate value is that of 1200 itself, 520 or 02 08, so the whole exchange runs at one rate.
  EXPECT_EQ(link.Bytes(), (Bytes{0x02, 0x08, 0x04, 0x1F, 0xFF}));
  EXPECT_EQ(link.BytesAt(1200), link.Bytes());
  EXPECT_EQ(link.Count(LinkOp::Discard), 2);

  link.acknowledgeStart = false;
  // Each further try begins with a reset, which puts the board back to waiting for a rate value.
  ResetTheBoard();
  ASSERT_TRUE(loader.StartBoard(0x1FFF));
  EXPECT_EQ(loader.TakeBootResult(), kNoStartAck);
  link.answerHandshake = false;
  ResetTheBoard();
  ASSERT_TRUE(loader.StartBoard(0x1FFF));
  EXPECT_EQ(loader.TakeBootResult(), kHandshakeTimeout);
}

TEST_F(BootTest, StartBoardIsTheConsoleVariantsOnly) {
  EXPECT_FALSE(loader.StartBoard(0x40));
  EXPECT_TRUE(link.ops.empty());
}

}  // namespace
}  // namespace loader::test
