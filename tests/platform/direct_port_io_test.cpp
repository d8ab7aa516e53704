#include "direct_port_io.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <string>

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
  if (geteuid() == 0) GTEST_SKIP() << "running as root: the claim could succeed";
  DirectPortIo io;
  std::string error;
  EXPECT_FALSE(io.Claim(0x2F8, error));
  EXPECT_NE(error.find("COM2"), std::string::npos) << error;
  EXPECT_EQ(io.in8(0x2F8 + 5), 0xFF) << "a refused claim grants nothing";
  EXPECT_EQ(io.RefusedAccesses(), 1u);
}

}  // namespace
}  // namespace platform
