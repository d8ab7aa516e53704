// The boot firmware's commands, byte by byte.

#include "boot_firmware.h"

#include <gtest/gtest.h>

#include <vector>

namespace board {
namespace {

std::vector<BootFirmware::Reaction> Feed(BootFirmware& f, const std::vector<std::uint8_t>& bytes) {
  std::vector<BootFirmware::Reaction> r;
  for (std::uint8_t b : bytes) r.push_back(f.Take(b));
  return r;
}

TEST(BootFirmwareTest, RateValueThenBlocksThenStart) {
  BootFirmware f;
  EXPECT_EQ(f.state(), BoardState::Boot);
  auto r = Feed(f, {0x00, 0x0A});
  EXPECT_FALSE(r[0].answer);
  EXPECT_TRUE(r[1].answer);
  EXPECT_EQ(f.state(), BoardState::Loading);
  EXPECT_DOUBLE_EQ(f.LoadRate(), 625000.0 / 11);

  Feed(f, {0, 0x00, 0x40, 0x00, 0x02, 0x11, 0x22, 0x33, 0x44, 0x55, 0x66});  // P:0040, 2 words
  Feed(f, {1, 0xFF, 0xFF, 0x00, 0x02, 0, 0, 1, 0, 0, 2});  // X wraps from FFFF to 0000
  Feed(f, {3, 0x00, 0x10, 0x00, 0x01, 0xAA, 0xAA, 0xAA, 0xBB, 0xBB, 0xBB});  // L:0010
  Feed(f, {2, 0x00, 0x05, 0x00, 0x00});                                      // an empty block
  Feed(f, {9});  // an unknown selector is ignored
  r = Feed(f, {4, 0x12, 0x34});
  EXPECT_TRUE(r[2].acknowledge);
  EXPECT_EQ(f.state(), BoardState::Running);
  EXPECT_EQ(f.StartAddress(), std::optional<std::uint16_t>(0x1234));

  const BoardMemory& m = f.memory();
  EXPECT_EQ(m.Read(Space::P, 0x40), std::optional<std::uint32_t>(0x112233));
  EXPECT_EQ(m.Read(Space::P, 0x41), std::optional<std::uint32_t>(0x445566));
  EXPECT_EQ(m.Read(Space::X, 0xFFFF), std::optional<std::uint32_t>(1));
  EXPECT_EQ(m.Read(Space::X, 0x0000), std::optional<std::uint32_t>(2));
  EXPECT_EQ(m.Read(Space::X, 0x10), std::optional<std::uint32_t>(0xAAAAAA));
  EXPECT_EQ(m.Read(Space::Y, 0x10), std::optional<std::uint32_t>(0xBBBBBB));
  EXPECT_EQ(m.Read(Space::Y, 0x05), std::nullopt);
  // Running: bytes are the program's, not the firmware's.
  r = Feed(f, {5});
  EXPECT_FALSE(r[0].ended);
}

TEST(BootFirmwareTest, EndAndResetGoBackToListening) {
  BootFirmware f;
  Feed(f, {0x02, 0x08});
  auto r = Feed(f, {5});
  EXPECT_TRUE(r[0].ended);
  EXPECT_EQ(f.state(), BoardState::Ended);
  r = Feed(f, {0x00, 0x20});  // a new handshake
  EXPECT_TRUE(r[1].answer);

  Feed(f, {4, 0x00});  // half a start command
  f.Reset();
  EXPECT_EQ(f.state(), BoardState::Boot);
  // A rate byte half-received before the reset does not count.
  Feed(f, {0x00});
  f.Reset();
  r = Feed(f, {0x00, 0x0A});
  EXPECT_TRUE(r[1].answer);
  EXPECT_EQ(f.StartAddress(), std::nullopt);
}

}  // namespace
}  // namespace board
