// What a receiver makes of a byte sent at another rate.

#include "line_model.h"

#include <gtest/gtest.h>

namespace board {
namespace {

TEST(LineModelTest, RatesWithinThreePercentUnderstandEachOther) {
  struct Case {
    double sender, receiver;
  };
  // The board's load rates 625000 / (D + 1) against the host's nominal ones.
  for (const Case c :
       {Case{57600, 625000.0 / 11}, Case{19200, 625000.0 / 33}, Case{1200, 625000.0 / 521},
        Case{38400, 625000.0 / 16}, Case{1236, 1200}, Case{1164, 1200}}) {
    for (int v = 0; v < 256; ++v) {
      const auto b = static_cast<std::uint8_t>(v);
      ASSERT_EQ(ReceiveFrame(b, c.sender, c.receiver), b) << c.sender << " " << c.receiver;
    }
  }
}

TEST(LineModelTest, FurtherOffNoByteArrivesAsSent) {
  for (const double ratio : {1.031, 0.969, 1.05, 0.95, 1.2, 0.8, 1.5, 2.0, 0.5, 48.0, 1 / 48.0}) {
    int dropped = 0;
    for (int v = 0; v < 256; ++v) {
      const auto b = static_cast<std::uint8_t>(v);
      const auto got = ReceiveFrame(b, 1200 * ratio, 1200);
      EXPECT_NE(got, b) << ratio << " " << v;
      EXPECT_EQ(got, ReceiveFrame(b, 1200 * ratio, 1200)) << "deterministic";
      dropped += !got.has_value();
    }
    if (ratio > 20 || ratio < 0.05) {
      EXPECT_EQ(dropped, 256) << ratio;
    }
  }
}

TEST(LineModelTest, FastSenderLosesTheTopBits) {
  // At 1.2x the last two data samples (7.5 and 8.5 receiver bits = 9.0 and 10.2 sender bits)
  // fall on the stop bit and the idle line: 0x00 becomes 0xC0.
  EXPECT_EQ(ReceiveFrame(0x00, 1440, 1200), std::optional<std::uint8_t>(0xC0));
}

}  // namespace
}  // namespace board
