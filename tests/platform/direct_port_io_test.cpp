#include "direct_port_io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

#include "without_root.h"

namespace platform {
namespace {

// These tests never reach a real port: either the claim fails, or nothing was claimed.

TEST(DirectPortIoTest, AccessWithoutAClaimIsRefused) {
  DirectPortIo io;
  EXPECT_EQ(io.in8(0x3F8 + 5), 0xFF);
  io.out8(0x3F8 + 4, 0x03);
  io.out16(0x3F8, 0x0002);
  EXPECT_EQ(io.RefusedAccesses(), 3u);
}

TEST(DirectPortIoTest, OnlyTheFourUartBasesCanBeClaimed) {
  DirectPortIo io;
  std::string error;
  for (const std::uint16_t base : {0x000, 0x378, 0x3F9, 0x2F0}) {
    EXPECT_FALSE(io.Claim(base, error)) << base;
    EXPECT_FALSE(error.empty());
  }
}

TEST(DirectPortIoTest, ClaimIsRefusedWithoutPermission) {
  EXPECT_TRUE(testsupport::HoldsWithoutRoot([] {
    DirectPortIo io;
    std::string error;
    const bool refused = !io.Claim(0x2F8, error);
    // A refused claim grants nothing: the read is refused too.
    return refused && error.find("COM2") != std::string::npos && io.in8(0x2F8 + 5) == 0xFF &&
           io.RefusedAccesses() == 1u;
  }));
}

}  // namespace
}  // namespace platform
