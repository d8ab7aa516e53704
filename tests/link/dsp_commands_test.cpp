/*
 * Checks the exact bytes of the commands built for the board. The top two bits tell the bytes
 * apart: 00 for the first three of a frequency command, 01 for its last, 10 for scan width and 11
 * for input gain.
 */
#include "dsp_commands.h"

#include <gtest/gtest.h>

#include <cmath>

namespace dsplink {
namespace {

using Bytes = std::array<std::uint8_t, 4>;

// P = nearbyint(f / 8000 * 2^24), sent as P mod 2^24 in four 6-bit groups.
TEST(FrequencyCommand, MatchesTheTable) {
  struct Case {
    double f;  // [Hz]
    std::int32_t p;
    Bytes bytes;
  };
  // For -5 Hz, -10486 mod 2^24 is 0xFFD70A, whose groups are 3F 3D 1C 0A, and the last gains 0x40.
  // 8000 Hz is a full turn and sends the same bytes as 0 Hz.
  const std::vector<Case> cases = {
      {1000.0, 2097152, {0x08, 0x00, 0x00, 0x40}}, {1234.5, 2588934, {0x09, 0x38, 0x04, 0x46}},
      {100.0, 209715, {0x00, 0x33, 0x0C, 0x73}},   {12.5, 26214, {0x00, 0x06, 0x19, 0x66}},
      {0.25, 524, {0x00, 0x00, 0x08, 0x4C}},       {-5.0, -10486, {0x3F, 0x3D, 0x1C, 0x4A}},
      {4004.0, 8396997, {0x20, 0x02, 0x03, 0x45}}, {0.0, 0, {0x00, 0x00, 0x00, 0x40}},
      {4000.0, 8388608, {0x20, 0x00, 0x00, 0x40}}, {8000.0, 16777216, {0x00, 0x00, 0x00, 0x40}},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(PhaseIncrement(c.f), c.p) << c.f;
    EXPECT_EQ(FrequencyCommand(c.f), c.bytes) << c.f;
  }
}

TEST(FrequencyCommand, HalfwayGoesToTheEvenNeighbour) {
  // f = (k + 1/2) * 8000 / 2^24 = (2k + 1) * 125 / 2^19 is exact, and so is P = k + 1/2.
  struct Case {
    int twiceP;
    std::int32_t p;
  };
  // 5/2 lies between 2 and 3 and goes to 2, while 3/2 also goes to 2, so neither rounding up nor
  // truncating would pass.
  for (const Case& c : std::vector<Case>{
           {1, 0}, {3, 2}, {5, 2}, {7, 4}, {-1, 0}, {-3, -2}, {2 * 2097152 + 1, 2097152}}) {
    const double f = c.twiceP * 125.0 / 524288.0;
    EXPECT_EQ(PhaseIncrement(f), c.p) << c.twiceP << "/2";
  }
  EXPECT_EQ(FrequencyCommand(5 * 125.0 / 524288.0), (Bytes{0x00, 0x00, 0x00, 0x42}));
}

// Converting such a double straight to an integer is undefined in C++. Only the framing bits are
// checked, as no particular frequency is promised.
TEST(FrequencyCommand, ValuesBeyondTheRangeAreReducedNotUndefined) {
  for (double f : {1e12, -1e12, 1e300, -1e300, std::nan(""), HUGE_VAL}) {
    const Bytes b = FrequencyCommand(f);
    EXPECT_EQ(b[3] & 0xC0, 0x40) << f;
    for (int k = 0; k < 3; ++k) EXPECT_EQ(b[k] & 0xC0, 0) << f;
  }
}

TEST(OneByteCommands, CarryTheirKindAndValue) {
  const std::vector<std::pair<int, std::uint8_t>> widths = {
      {0, 0x80}, {1, 0x81}, {3, 0x83}, {5, 0x85}};
  for (auto [code, byte] : widths) EXPECT_EQ(ScanWidthCommand(code), byte) << code;
  const std::vector<std::pair<int, std::uint8_t>> gains = {
      {0, 0xC0}, {1, 0xC1}, {9, 0xC9}, {15, 0xCF}};
  for (auto [gain, byte] : gains) EXPECT_EQ(InputGainCommand(gain), byte) << gain;
}

}  // namespace
}  // namespace dsplink
