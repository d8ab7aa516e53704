#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "clock.h"
#include "emulated_uart8250.h"
#include "fake_serial_device.h"
#include "posix_serial_device.h"
#include "pty_pair.h"

namespace platform {
namespace {

using FakeSerialDevice = quenmark::testing::FakeDevice;

constexpr std::uint16_t kCom1 = 0x3F8;
constexpr std::uint16_t kCom2 = 0x2F8;
constexpr std::uint16_t kData = 0, kIer = 1, kLcr = 3, kMcr = 4, kLsr = 5;

class EmulatedUartTest : public ::testing::Test {
 protected:
  EmulatedUartTest()
      : uart(clock, [this](int portNumber, std::string& error) -> std::unique_ptr<SerialDevice> {
          opened.push_back(portNumber);
          if (failOpen) {
            error = "cannot open /dev/nowhere";
            return nullptr;
          }
          auto device = std::make_unique<FakeSerialDevice>();
          devices.push_back(device.get());
          return device;
        }) {}

  FakeSerialDevice& Device(int portNumber) {
    return *static_cast<FakeSerialDevice*>(uart.Device(portNumber));
  }
  FakeSerialDevice& Com1() {
    std::string error;
    EXPECT_TRUE(uart.Claim(kCom1, error)) << error;
    return Device(1);
  }

  VirtualClock clock;
  bool failOpen = false;
  std::vector<int> opened;
  std::vector<FakeSerialDevice*> devices;
  EmulatedUart8250 uart;
};

TEST_F(EmulatedUartTest, DivisorLatchSetsTheRateWhenTheLatchCloses) {
  FakeSerialDevice& device = Com1();
  struct Case {
    std::uint16_t divisor;
    std::uint32_t rate;  // [bit/s] = 115200 / divisor
  };
  for (const Case c : {Case{2, 57600}, Case{3, 38400}, Case{6, 19200}, Case{96, 1200}}) {
    uart.out8(kCom1 + kLcr, 0x83);
    uart.out16(kCom1 + kData, c.divisor);
    EXPECT_NE(device.line().rate, c.rate) << "rate changed before the latch closed";
    uart.out8(kCom1 + kLcr, 0x03);
    EXPECT_EQ(device.line().rate, c.rate);
  }
  EXPECT_EQ(device.line().rates, (std::vector<std::uint32_t>{57600, 38400, 19200, 1200}));
  // The divisor reads back while the latch is open; the transmit register got nothing.
  uart.out8(kCom1 + kLcr, 0x83);
  EXPECT_EQ(uart.in8(kCom1 + kData), 96);
  EXPECT_EQ(uart.in8(kCom1 + kIer), 0);
  EXPECT_TRUE(device.line().written.empty());
}

TEST_F(EmulatedUartTest, ModemControlBitsDriveDtrAndRtsTogether) {
  FakeSerialDevice& device = Com1();
  for (const std::uint8_t mcr : {0x03, 0x03, 0x01, 0x00, 0x02, 0x0B, 0x08}) {
    uart.out8(kCom1 + kMcr, mcr);
  }
  // Only changes reach the device; both bits must be set to assert the lines.
  EXPECT_EQ(device.line().lines, (std::vector<bool>{true, false, true, false}));
}

TEST_F(EmulatedUartTest, TransmitRegisterSendsAndStatusFollowsPendingOutput) {
  FakeSerialDevice& device = Com1();
  uart.out8(kCom1 + kData, 0x5A);
  uart.out8(kCom1 + kData, 0xA5);
  EXPECT_EQ(device.line().written, (std::vector<std::uint8_t>{0x5A, 0xA5}));
  struct Case {
    std::size_t pending;
    std::uint8_t status;
  };
  // The device's own buffer stands behind the holding register: free while it takes bytes.
  for (const Case c : {Case{0, 0x60}, Case{1, 0x20}, Case{2, 0x20}, Case{16, 0x20},
                       Case{0, 0x60}}) {
    device.line().outputPending = c.pending;
    uart.out8(kCom1 + 7, 0);  // another access in between, so the read does not wait
    EXPECT_EQ(uart.in8(kCom1 + kLsr), c.status) << "pending " << c.pending;
  }
}

TEST_F(EmulatedUartTest, ByteRefusedByTheDeviceIsHeldUntilTaken) {
  FakeSerialDevice& device = Com1();
  device.line().takePerWrite = 0;
  uart.out8(kCom1 + kData, 0x42);
  EXPECT_EQ(uart.in8(kCom1 + kLsr) & 0x60, 0) << "holding register must read full";
  device.line().takePerWrite = std::numeric_limits<std::size_t>::max();
  EXPECT_EQ(uart.in8(kCom1 + kLsr) & 0x60, 0x60);
  EXPECT_EQ(device.line().written, (std::vector<std::uint8_t>{0x42}));
}

TEST_F(EmulatedUartTest, ReceiveBufferHoldsOneByteAtATimeInOrder) {
  FakeSerialDevice& device = Com1();
  EXPECT_EQ(uart.in8(kCom1 + kLsr) & 0x01, 0);
  device.line().input = {0x11, 0x22};
  std::vector<std::uint8_t> got;
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(uart.in8(kCom1 + kLsr) & 0x01, 0x01);
    got.push_back(uart.in8(kCom1 + kData));
  }
  EXPECT_EQ(got, (std::vector<std::uint8_t>{0x11, 0x22}));
  EXPECT_EQ(uart.in8(kCom1 + kLsr) & 0x01, 0);
}

TEST_F(EmulatedUartTest, ReceivedBreakReadsAsZeroByteWithBreakBit) {
  FakeSerialDevice& device = Com1();
  device.line().input = {0x00};
  device.line().breakPending = true;
  EXPECT_EQ(uart.in8(kCom1 + kLsr) & 0x11, 0x11);
  EXPECT_EQ(uart.in8(kCom1 + kData), 0x00);
  // The status read cleared the break indication.
  EXPECT_EQ(uart.in8(kCom1 + kLsr) & 0x11, 0x00);
}

TEST_F(EmulatedUartTest, RepeatedStatusReadWaitsOnTheDeviceAndMovesTheVirtualClock) {
  FakeSerialDevice& device = Com1();
  const Micros start = clock.Now();
  uart.in8(kCom1 + kLsr);
  EXPECT_TRUE(device.line().waits.empty()) << "a first read must not wait";
  EXPECT_EQ(clock.Now(), start);
  uart.in8(kCom1 + kLsr);
  ASSERT_EQ(device.line().waits.size(), 1u);
  EXPECT_LE(device.line().waits[0], EmulatedUart8250::kMaxPollWait);
  EXPECT_EQ(clock.Now(), start + EmulatedUart8250::kMaxPollWait);
  // A due device event shortens the wait to it.
  device.line().nextEvent = clock.Now() + 300;
  uart.in8(kCom1 + kLsr);
  EXPECT_EQ(clock.Now(), start + EmulatedUart8250::kMaxPollWait + 300);
  // While output drains, the wait is one character time at the line rate.
  device.line().rate = 57600;
  device.line().outputPending = 2;
  uart.out8(kCom1 + 7, 0);
  uart.in8(kCom1 + kLsr);
  uart.in8(kCom1 + kLsr);
  EXPECT_EQ(device.line().waits.back(), 10 * kMicrosPerSecond / 57600);
}

TEST_F(EmulatedUartTest, ByteWaitingBeforeThePollIsSeenAtOnce) {
  FakeSerialDevice& device = Com1();
  uart.in8(kCom1 + kLsr);
  device.line().input = {0x7E};
  const Micros before = clock.Now();
  // Same poll loop, but the status changed: no wait.
  EXPECT_EQ(uart.in8(kCom1 + kLsr) & 0x01, 0x01);
  EXPECT_EQ(clock.Now(), before);
  EXPECT_TRUE(device.line().waits.empty());
}

TEST_F(EmulatedUartTest, AccessesOutsideTheFourUartsAreRefusedAndCounted) {
  EXPECT_EQ(uart.in8(0x3F7), 0xFF);
  uart.out8(0x300, 0x12);
  uart.out16(0x3FF, 0x1234);  // would run past the UART's last register
  uart.out8(0x2F0, 0x01);
  EXPECT_EQ(uart.RefusedAccesses(), 4u);
  EXPECT_TRUE(opened.empty()) << "a refused access must not open a device";
  for (const std::uint16_t base : {0x3F8, 0x2F8, 0x3E8, 0x2E8}) {
    uart.in8(base + 7);
  }
  EXPECT_EQ(uart.RefusedAccesses(), 4u);
  EXPECT_EQ(opened, (std::vector<int>{1, 2, 3, 4}));
}

TEST_F(EmulatedUartTest, EachPortIsOpenedAtTheFirstAccessOfItsRegisters) {
  uart.out8(kCom2 + kMcr, 0x03);
  uart.in8(kCom2 + kLsr);
  EXPECT_EQ(opened, (std::vector<int>{2}));
  EXPECT_EQ(uart.Device(1), nullptr);
  ASSERT_NE(uart.Device(2), nullptr);
  EXPECT_EQ(Device(2).line().lines, (std::vector<bool>{true}));
}

TEST_F(EmulatedUartTest, PortThatCannotBeOpenedIsReportedAndItsAccessesRefused) {
  failOpen = true;
  std::string error;
  EXPECT_FALSE(uart.Claim(kCom2, error));
  EXPECT_NE(error.find("COM2"), std::string::npos) << error;
  EXPECT_NE(error.find("/dev/nowhere"), std::string::npos) << error;
  EXPECT_EQ(uart.in8(kCom2 + kLsr), 0xFF);
  uart.out8(kCom2 + kMcr, 0x03);
  EXPECT_EQ(uart.RefusedAccesses(), 2u);
  EXPECT_EQ(opened, (std::vector<int>{2})) << "a failed open is not retried on every access";
  EXPECT_FALSE(uart.Claim(0x3F9, error)) << "not a UART base";
}

// On real time, a repeated status read waits for what can change it: room in a full device,
// not input (which, waiting unread, would end every wait at once).
TEST(EmulatedUartOnRealTime, WaitsForRoomWhileAByteIsHeldAndSleepsWhileOneIsUnread) {
  SteadyClock clock;
  FakeSerialDevice* device = nullptr;
  EmulatedUart8250 uart(clock, [&device](int, std::string&) -> std::unique_ptr<SerialDevice> {
    auto d = std::make_unique<FakeSerialDevice>();
    device = d.get();
    return d;
  });
  std::string error;
  ASSERT_TRUE(uart.Claim(kCom1, error)) << error;
  device->line().rate = 57600;
  device->line().takePerWrite = 0;
  device->line().input = {0x11, 0x22};
  uart.out8(kCom1 + kData, 0x42);  // held: the device takes nothing
  uart.in8(kCom1 + kLsr);
  uart.in8(kCom1 + kLsr);
  EXPECT_EQ(device->line().roomWaits, (std::vector<std::size_t>{EmulatedUart8250::kTransmitBatch}));
  EXPECT_TRUE(device->line().waits.empty());

  device->line().takePerWrite = std::numeric_limits<std::size_t>::max();
  uart.out8(kCom1 + 7, 0);
  EXPECT_EQ(uart.in8(kCom1 + kLsr) & 0x61, 0x61) << "sent, and a byte to read";
  const Micros before = clock.Now();
  uart.in8(kCom1 + kLsr);
  EXPECT_GE(clock.Now() - before, EmulatedUart8250::kMaxPollWait);
  EXPECT_TRUE(device->line().waits.empty());
}

// A terminal whose far end reads nothing but has sent bytes: the loader's status loop,
// waiting to send, sleeps rather than spinning on the readable descriptor.
TEST(EmulatedUartOnRealTime, AFullTerminalWithInputWaitingIsNotSpunOn) {
  testsupport::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  const int master = pty.master();
  const std::string name = pty.slave();
  SteadyClock clock;
  EmulatedUart8250 uart(clock, [&name](int, std::string& error) -> std::unique_ptr<SerialDevice> {
    return PosixSerialDevice::Open(name, error);
  });
  std::string error;
  ASSERT_TRUE(uart.Claim(kCom1, error)) << error;
  const std::uint8_t hello[] = {1, 2, 3};
  ASSERT_EQ(::write(master, hello, sizeof hello), 3);

  // Fill the terminal until a byte is held.
  int sent = 0;
  while ((uart.in8(kCom1 + kLsr) & 0x20) != 0 && sent < 1'000'000) {
    uart.out8(kCom1 + kData, 0x55);
    ++sent;
  }
  ASSERT_LT(sent, 1'000'000) << "the terminal never filled";

  constexpr auto kWatch = std::chrono::milliseconds(200);
  const auto start = std::chrono::steady_clock::now();
  int reads = 0;
  while (std::chrono::steady_clock::now() - start < kWatch) {
    EXPECT_EQ(uart.in8(kCom1 + kLsr) & 0x20, 0);
    ++reads;
  }
  // Each wait lasts until the terminal has room or kMaxOutputWait has passed.
  EXPECT_LE(reads, kWatch / std::chrono::microseconds(EmulatedUart8250::kMaxOutputWait) + 3);
  pty.CloseMaster();
}

TEST_F(EmulatedUartTest, DrainWaitsForPendingOutputButNotForever) {
  FakeSerialDevice& device = Com1();
  device.line().rate = 57600;
  uart.Drain();
  EXPECT_EQ(clock.Now(), 0) << "nothing pending, nothing to wait for";
  // A device that never drains holds Drain for a bounded time only.
  device.line().outputPending = 4;
  uart.Drain();
  EXPECT_GT(clock.Now(), 0);
  EXPECT_LT(clock.Now(), kMicrosPerSecond);
}

}  // namespace
}  // namespace platform
