#include "sample_stream.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>

#include "link_test_support.h"

namespace dsplink::test {
namespace {

using ByteList = std::vector<std::uint8_t>;

// Names only the slots a case writes; ExpectDecoded requires the marker word in the others. index
// is the slot the next word goes to, so it counts the Q words decoded.
struct Expected {
  std::vector<std::pair<int, std::int32_t>> i;  // slot, word
  std::vector<std::pair<int, std::int32_t>> q;
  std::uint16_t index;
};

struct Case {
  const char* name;
  ByteList bytes;
  Expected expected;
};

// Rings are filled with a marker first, so that an untouched slot is seen as untouched.
constexpr std::int32_t kUntouched = 0x123456;

// n samples of kUntouched in both words, then four plain groups of 0 so that the
// accumulator holds nothing of them.
void DecodeUntouched(SampleStream& s, int n) {
  const ByteList sample = {0x04, 0x23, 0x11, 0x56, 0x04, 0x23, 0x11, 0x96};  // 123456, twice
  for (int k = 0; k < n; ++k) s.DecodeBytes(sample);
  s.DecodeBytes(ByteList{0x00, 0x00, 0x00, 0x00});
}

// Every slot of both rings holds the marker; the index is back at 0.
void MarkUntouched(SampleStream& s) {
  // Each Q word moves the index on by one, so kRingSize samples fill both rings and bring it round
  // to 0.
  DecodeUntouched(s, kRingSize);
  ASSERT_EQ(s.SampleIndex(), 0);
  ASSERT_EQ(s.RxAccumulator(), 0);
  ASSERT_EQ(s.SampleI()[17], kUntouched);
}

void ExpectDecoded(const SampleStream& s, const Expected& e, const std::string& what) {
  std::array<std::int32_t, kRingSize> wantI;
  std::array<std::int32_t, kRingSize> wantQ;
  wantI.fill(kUntouched);
  wantQ.fill(kUntouched);
  for (auto [slot, w] : e.i) wantI[slot] = w;
  for (auto [slot, w] : e.q) wantQ[slot] = w;
  EXPECT_EQ(s.SampleI(), wantI) << what;
  EXPECT_EQ(s.SampleQ(), wantQ) << what;
  EXPECT_EQ(s.SampleIndex(), e.index) << what;
}

const std::vector<Case>& Cases() {
  static const std::vector<Case> cases = {
      {"one as I", {0x00, 0x00, 0x00, 0x41}, {{{0, 1}}, {}, 0}},
      {"minus one as I", {0x3F, 0x3F, 0x3F, 0x7F}, {{{0, -1}}, {}, 0}},
      {"most negative as Q", {0x20, 0x00, 0x00, 0x80}, {{}, {{0, -8388608}}, 1}},
      {"most positive as Q", {0x1F, 0x3F, 0x3F, 0xBF}, {{}, {{0, 8388607}}, 1}},
      {"a whole sample",
       {0x12, 0x34, 0x05, 0x66, 0x01, 0x02, 0x03, 0x84},
       {{{0, 4931942}}, {{0, 270532}}, 1}},
      {"I word with its first byte lost",
       {0x1F, 0x3F, 0x3F, 0xBF, 0x00, 0x00, 0x41},
       {{{1, -262143}}, {{0, 8388607}}, 1}},
      {"11 markers complete nothing", {0xC0, 0xC0, 0xC0, 0xC0}, {{}, {}, 0}},
      {"then a 01 marker uses the last four groups",
       {0xC1, 0xC2, 0xC3, 0xC4, 0x45},
       {{{0, (2 << 18) | (3 << 12) | (4 << 6) | 5}}, {}, 0}},
      {"two I words: the second overwrites",
       {0x00, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00, 0x42},
       {{{0, 2}}, {}, 0}},
      {"two Q words: consecutive slots, I kept",
       {0x00, 0x00, 0x00, 0x81, 0x00, 0x00, 0x00, 0x82},
       {{}, {{0, 1}, {1, 2}}, 2}},
      {"extra byte: the next complete word is right",
       {0x05, 0x00, 0x00, 0x00, 0x41, 0x00, 0x00, 0x00, 0x82},
       {{{0, 1}}, {{0, 2}}, 1}},
  };
  return cases;
}

TEST(SampleStream, DecodesTheWireExamples) {
  for (const Case& c : Cases()) {
    SampleStream s;
    MarkUntouched(s);
    s.DecodeBytes(c.bytes);
    ExpectDecoded(s, c.expected, c.name);
  }
}

TEST(SampleStream, KnowsWhenAnIWordWaitsForItsQWord) {
  SampleStream s;
  EXPECT_FALSE(s.IWordWaiting());
  s.DecodeBytes(std::vector<std::uint8_t>{0x00, 0x00, 0x00, 0x41, 0x00, 0x00});
  EXPECT_TRUE(s.IWordWaiting());
  s.DecodeBytes(std::vector<std::uint8_t>{0x00, 0x82});
  EXPECT_FALSE(s.IWordWaiting());
  s.DecodeBytes(std::vector<std::uint8_t>{0x41, 0xC0, 0xC0});  // groups alone change nothing
  EXPECT_TRUE(s.IWordWaiting());
  s.Reset();
  EXPECT_FALSE(s.IWordWaiting());
}

TEST(SampleStream, AWordSplitBetweenReadsDecodesAsInOne) {
  for (const Case& c : Cases()) {
    // Both ends are included: cut 0 makes the first read empty and a cut at size() the second, and
    // neither may disturb the decoder.
    for (std::size_t cut = 0; cut <= c.bytes.size(); ++cut) {
      SampleStream s;
      MarkUntouched(s);
      s.DecodeBytes(std::span(c.bytes).first(cut));
      s.DecodeBytes(std::span(c.bytes).subspan(cut));
      ExpectDecoded(s, c.expected, std::string(c.name) + " cut at " + std::to_string(cut));
    }
    SampleStream s;
    MarkUntouched(s);
    for (std::uint8_t b : c.bytes) s.DecodeBytes(std::span(&b, 1));
    ExpectDecoded(s, c.expected, std::string(c.name) + " byte by byte");
  }
}

TEST(SampleStream, TheAccumulatorHoldsTheLastFourGroupsSignExtended) {
  SampleStream s;
  // Five groups go in, so the first 3F is pushed out. The rest make 0xFFFFDF, whose bit 23 is set
  // and is copied into the top byte.
  const ByteList bytes = {0x3F, 0x3F, 0x3F, 0x3F, 0x1F};
  s.DecodeBytes(bytes);
  EXPECT_EQ(s.RxAccumulator(), static_cast<std::int32_t>(0xFFFFFFDF)) << "3F 3F 3F 1F";
  s.DecodeBytes(ByteList{0x01});
  EXPECT_EQ(s.RxAccumulator(), static_cast<std::int32_t>(0xFFFFF7C1));
  s.DecodeBytes(ByteList{0x00, 0x00});
  EXPECT_EQ(s.RxAccumulator(), 0x7C1000) << "1F 01 00 00";
}

TEST(SampleStream, AQWordAtSlot255IsFollowedBySlot0) {
  SampleStream s;
  MarkUntouched(s);
  DecodeUntouched(s, 255);
  ASSERT_EQ(s.SampleIndex(), 255);
  s.DecodeBytes(ByteList{0x00, 0x00, 0x00, 0x47, 0x00, 0x00, 0x00, 0x88});
  EXPECT_EQ(s.SampleI()[255], 7);
  EXPECT_EQ(s.SampleQ()[255], 8);
  EXPECT_EQ(s.SampleIndex(), 0);
}

TEST(SampleStream, ResetZeroesRingsIndexAndAccumulator) {
  SampleStream s;
  MarkUntouched(s);
  // The ninth byte is a loose group, so the accumulator ends in a partial word that Reset has to
  // clear as well.
  s.DecodeBytes(ByteList{0x12, 0x34, 0x05, 0x66, 0x01, 0x02, 0x03, 0x84, 0x33});
  s.Reset();
  EXPECT_EQ(s.RxAccumulator(), 0);
  EXPECT_EQ(s.SampleIndex(), 0);
  for (int k = 0; k < kRingSize; ++k) {
    EXPECT_EQ(s.SampleI()[k], 0);
    EXPECT_EQ(s.SampleQ()[k], 0);
  }
}

// The rule restated over a window: a word is the last four groups up to and including its
// marker byte (groups before the first byte count as 0).
struct Reference {
  std::array<std::int32_t, kRingSize> i{};
  std::array<std::int32_t, kRingSize> q{};
  std::uint16_t index = 0;
  std::vector<std::int32_t> words;

  void Run(const ByteList& bytes) {
    for (std::size_t p = 0; p < bytes.size(); ++p) {
      std::int64_t v = 0;
      for (int k = 3; k >= 0; --k) {
        // The comparison guards the index p - k: at p = 1 the terms k = 3 and k = 2 would reach
        // before the first byte and count as 0.
        const std::int64_t g = p >= std::size_t(k) ? (bytes[p - k] & 0x3F) : 0;
        v = v * 64 + g;
      }
      if (v >= (1 << 23)) v -= (1 << 24);
      const int marker = bytes[p] >> 6;
      if (marker == 1) {
        i[index] = static_cast<std::int32_t>(v);
        words.push_back(static_cast<std::int32_t>(v));
      } else if (marker == 2) {
        q[index] = static_cast<std::int32_t>(v);
        words.push_back(static_cast<std::int32_t>(v));
        index = static_cast<std::uint16_t>((index + 1) % kRingSize);
      }
    }
  }
};

TEST(SampleStream, RandomStreamsInRandomPiecesDecodeByTheRule) {
  // A fixed seed gives the same streams on each run with the same standard library, so a failing
  // round can be reproduced.
  std::mt19937 random(20240611);
  for (int round = 0; round < 300; ++round) {
    // Length 0 can occur, and long rounds hold several hundred Q words, enough to wrap the ring of
    // 256.
    ByteList bytes(std::uniform_int_distribution<int>(0, 3000)(random));
    for (auto& b : bytes) b = static_cast<std::uint8_t>(random());
    Reference ref;
    ref.Run(bytes);

    SampleStream s;
    std::size_t at = 0;
    while (at < bytes.size()) {
      // A piece may be empty, which tests a read of no bytes; the minimum keeps the last piece
      // inside the stream.
      const std::size_t piece = std::min<std::size_t>(
          bytes.size() - at, std::uniform_int_distribution<int>(0, 300)(random));
      s.DecodeBytes(std::span(bytes).subspan(at, piece));
      at += piece;
    }
    ASSERT_EQ(s.SampleI(), ref.i) << "round " << round;
    ASSERT_EQ(s.SampleQ(), ref.q) << "round " << round;
    ASSERT_EQ(s.SampleIndex(), ref.index) << "round " << round;
    ASSERT_GE(s.RxAccumulator(), -8388608);
    ASSERT_LE(s.RxAccumulator(), 8388607);
  }
}

TEST(SampleStream, LoggedBytesAreThreePerWordHighFirst) {
  // The process id keeps test processes that run at the same time from sharing a log file.
  const auto path = std::filesystem::path(::testing::TempDir()) /
                    ("words-" + std::to_string(::getpid()) + ".log");
  SampleStream s;
  ASSERT_EQ(s.Log().Create(path.string()), std::nullopt);
  // Four complete words, 4B4166, 0420C4, FFFFFF and 800000; the last two bytes complete none, so
  // they must leave no trace in the log.
  const ByteList bytes = {0x12, 0x34, 0x05, 0x66, 0x01, 0x02, 0x03, 0x84, 0x3F,
                          0x3F, 0x3F, 0x7F, 0x20, 0x00, 0x00, 0x80, 0xC0, 0x01};
  s.DecodeBytes(bytes);
  ASSERT_EQ(s.Log().Close(), std::nullopt);

  std::ifstream in(path, std::ios::binary);
  const ByteList logged((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(logged,
            (ByteList{0x4B, 0x41, 0x66, 0x04, 0x20, 0xC4, 0xFF, 0xFF, 0xFF, 0x80, 0x00, 0x00}));
  std::filesystem::remove(path);
}

class ReceiveSamplesTest : public DriverFixture {};

TEST_F(ReceiveSamplesTest, ReadsAtMost256AndNothingWhenTheReadFails) {
  const int id = driver_->OpenComm("COM1", kQueueSize, kQueueSize);
  SampleStream s;
  // 300 bytes of samples: the queue keeps 256 (32 samples) and raises CE_RXOVER.
  ByteList stream;
  for (int k = 0; k < 300 / 8 + 1; ++k) {
    const ByteList sample = {0, 0, 0, static_cast<std::uint8_t>(0x40 | (k & 0x3F)),
                             0, 0, 0, static_cast<std::uint8_t>(0x80 | (k & 0x3F))};
    stream.insert(stream.end(), sample.begin(), sample.end());
  }
  stream.resize(300);
  Line().Feed(stream);
  driver_->Service();

  EXPECT_EQ(s.ReceiveSamples(*driver_, id), -256) << "error pending: the bytes are dropped";
  EXPECT_EQ(s.SampleIndex(), 0);
  // Reading the error clears it; the next ReceiveSamples would otherwise drop its bytes like the
  // one above.
  driver_->GetCommError(id, nullptr);

  // The first 256 bytes are 32 whole samples whose words equal their slot number, hence 31 in slot
  // 31.
  Line().Feed(ByteList(stream.begin(), stream.begin() + 256));
  driver_->Service();
  EXPECT_EQ(s.ReceiveSamples(*driver_, id), 256);
  EXPECT_EQ(s.SampleIndex(), 32);
  EXPECT_EQ(s.SampleQ()[31], 31);
  EXPECT_EQ(s.ReceiveSamples(*driver_, id), 0);
  EXPECT_LT(s.ReceiveSamples(*driver_, 2), 0) << "not open";
}

}  // namespace
}  // namespace dsplink::test
