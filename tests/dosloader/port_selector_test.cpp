/*
 * Checks how the mapping of COM3 decides what a port access reaches: "sim" leads to the simulated
 * board, "io" asks for direct ports, and an unknown name makes Claim fail with a message. The
 * fixture builds the selector before any mapping exists, so each test sets COM3 first and claims
 * the port after that. Register offsets count from 0x3E8, the base of COM3.
 */
#include "port_selector.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>

#include "../platform/without_root.h"
#include "clock.h"
#include "device_factory.h"
#include "env_guard.h"
#include "simulated_board.h"

namespace dosloader {
namespace {

// Maps COM3 for the life of a test.
class PortSelectorTest : public ::testing::Test {
 protected:
  void MapCom3(const char* device) { com3_.Set(device); }

  const quenmark::testing::EnvGuard com3_{"QUENMARK_COM3"};
  platform::VirtualClock clock;
  platform::DeviceFactory factory{clock, &board::OpenSimulatedBoard};
  PortSelector ports{factory, "/nonexistent-dir/"};
};

TEST_F(PortSelectorTest, SimulatedBoardIsReachedThroughTheEmulatedUart) {
  MapCom3("sim");
  std::string error;
  ASSERT_TRUE(ports.Claim(0x3E8, error)) << error;
  ports.out8(0x3E8 + 4, 0x03);
  // 0x60 joins two line status bits, holding register empty (0x20) and transmitter empty (0x40);
  // the mask lets the other bits vary.
  EXPECT_EQ(ports.in8(0x3E8 + 5) & 0x60, 0x60) << "idle transmitter";
}

TEST_F(PortSelectorTest, DrainLetsTheLastByteLeaveTheLine) {
  MapCom3("sim");
  std::string error;
  ASSERT_TRUE(ports.Claim(0x3E8, error)) << error;
  ports.out8(0x3E8, 0x05);
  ports.Drain();
  EXPECT_EQ(ports.in8(0x3E8 + 5) & 0x40, 0x40) << "transmitter empty after the drain";
}

TEST_F(PortSelectorTest, IoMeansDirectPortsWhichNeedRoot) {
  MapCom3("io");
  EXPECT_TRUE(testsupport::HoldsWithoutRoot([this] {
    std::string error;
    return !ports.Claim(0x3E8, error) && error.find("direct port I/O") != std::string::npos;
  }));
}

TEST_F(PortSelectorTest, UnknownDeviceIsReported) {
  MapCom3("bogus");
  std::string error;
  EXPECT_FALSE(ports.Claim(0x3E8, error));
  EXPECT_NE(error.find("COM3"), std::string::npos) << error;
}

}  // namespace
}  // namespace dosloader
