/*
 * Checks the driver's exact sequence of register accesses against a recording port, and its waits
 * on a virtual clock, so that no real time passes. The recorder compares kind, port and value but
 * not time, which is why expected entries carry 0 there. The last test joins driver, emulated UART
 * and boot loader over a device that answers at once.
 */
#include "uart_driver.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "boot_loader.h"
#include "clock.h"
#include "emulated_uart8250.h"
#include "fake_serial_device.h"
#include "recording_port_io.h"
#include "result_codes.h"
#include "tick_clock.h"

namespace dosloader {
namespace {

using FakeSerialDevice = quenmark::testing::FakeDevice;
using testing_support::PortAccess;
using testing_support::RecordingPortIo;

constexpr std::uint16_t kCom1 = 0x3F8;

std::string Trace(const std::vector<PortAccess>& accesses) {
  std::string text;
  for (const PortAccess& a : accesses) text += ToString(a) + " ";
  return text;
}

// 0x83 is 8 data bits, no parity and one stop bit (0x03) with the divisor latch bit (0x80) set.
// While that bit is up, base and base + 1 hold the divisor, so one 16-bit write sets both halves;
// 0x03 must follow before those ports are data and interrupt enable again. The zeros then turn
// interrupts and modem lines off.
std::vector<PortAccess> SetBaudTrace(std::uint16_t base, std::uint16_t divisor) {
  return {
      {PortAccess::In8, static_cast<std::uint16_t>(base + 5), 0x60, 0},  // transmitter empty
      {PortAccess::Out8, static_cast<std::uint16_t>(base + 3), 0x83, 0},
      {PortAccess::Out16, base, divisor, 0},
      {PortAccess::Out8, static_cast<std::uint16_t>(base + 3), 0x03, 0},
      {PortAccess::Out8, static_cast<std::uint16_t>(base + 1), 0x00, 0},
      {PortAccess::Out8, static_cast<std::uint16_t>(base + 4), 0x00, 0},
      {PortAccess::In8, static_cast<std::uint16_t>(base + 5), 0x60, 0},
      {PortAccess::In8, base, 0x00, 0},
  };
}

TEST(UartDriverTest, SetBaudWritesTheRegistersInOrder) {
  struct Case {
    std::uint16_t rate;       // [bit/s]
    std::uint16_t divisor;    // 115200 / rate
    std::uint16_t rateValue;  // what the handshake sends the board for the same rate
  };
  // One rate has two encodings: for 1200 bit/s the UART gets 115200 / 1200 = 96, while the
  // handshake sends 520.
  for (const Case c :
       {Case{57600, 2, 10}, Case{38400, 3, 15}, Case{19200, 6, 32}, Case{1200, 96, 520}}) {
    platform::VirtualClock clock;
    RecordingPortIo io;
    UartDriver driver(io, clock);
    driver.SetBaud(c.rate);
    EXPECT_EQ(io.accesses, SetBaudTrace(kCom1, c.divisor)) << c.rate << ": " << Trace(io.accesses);
    EXPECT_EQ(loader::RateValue(c.rate), c.rateValue);
  }
}

TEST(UartDriverTest, SetBaudFirstWaitsForTheTransmitterToEmpty) {
  platform::VirtualClock clock;
  RecordingPortIo io;
  // 0x20 alone means the holding register is free while a byte is still being shifted out, and a
  // divisor changed then would garble it. Only the fourth value has 0x40 set, so the first write
  // is access 4.
  io.lineStatus = {0x00, 0x20, 0x20, 0x60};
  UartDriver driver(io, clock);
  driver.SetBaud(57600);
  ASSERT_GE(io.accesses.size(), 5u);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(io.accesses[i].port, kCom1 + 5) << i;
  EXPECT_EQ(io.accesses[4], (PortAccess{PortAccess::Out8, kCom1 + 3, 0x83, 0}));
}

TEST(UartDriverTest, SendBytePollsHoldingRegisterEmptyThenWrites) {
  platform::VirtualClock clock;
  RecordingPortIo io;
  // Sending waits for the holding register bit, 0x20. The second value has 0x40 without it and
  // must not end the wait, so three reads come before the write at index 3.
  io.lineStatus = {0x00, 0x40, 0x20};
  UartDriver driver(io, clock);
  EXPECT_TRUE(driver.SendByte(0xA7));
  ASSERT_EQ(io.accesses.size(), 4u) << Trace(io.accesses);
  EXPECT_EQ(io.accesses[3], (PortAccess{PortAccess::Out8, kCom1, 0xA7, 0}));
}

TEST(UartDriverTest, EveryPortUsesOnlyItsOwnRegisters) {
  struct Case {
    int port;
    std::uint16_t base;
  };
  for (const Case c : {Case{1, 0x3F8}, Case{2, 0x2F8}, Case{3, 0x3E8}, Case{4, 0x2E8}}) {
    platform::VirtualClock clock;
    RecordingPortIo io;
    UartDriver driver(io, clock);
    ASSERT_TRUE(driver.SelectPort(c.port));
    EXPECT_EQ(UartDriver::PortBase(c.port), c.base);
    driver.ResetBoard();
    driver.SetBaud(19200);
    driver.SendByte(1);
    driver.ReceiveReady();
    driver.ReadByte();
    driver.SetLines(true);
    for (const PortAccess& a : io.accesses) {
      EXPECT_GE(a.port, c.base) << c.port;
      // A 16-bit write also touches port + 1, so that register counts against the range too.
      EXPECT_LE(a.port + (a.kind == PortAccess::Out16 ? 1 : 0), c.base + 7) << c.port;
    }
  }
}

TEST(UartDriverTest, PortNumbersOutsideOneToFourAreNotSelected) {
  platform::VirtualClock clock;
  RecordingPortIo io;
  UartDriver driver(io, clock);
  ASSERT_TRUE(driver.SelectPort(3));
  for (const int port : {0, 5, -1, 15}) {
    EXPECT_FALSE(driver.SelectPort(port));
    EXPECT_EQ(UartDriver::PortBase(port), 0);
  }
  EXPECT_EQ(driver.PortNumber(), 3);
}

TEST(UartDriverTest, ResetBoardHoldsTheLinesUpForOneTickThenLowForOne) {
  platform::VirtualClock clock(0, 3600 * platform::kMicrosPerSecond + 12'345);
  platform::TickClock ticks(clock);
  // The recorder gets the clock so that each access carries its time, from which the pulse length
  // is computed below.
  RecordingPortIo io(nullptr, &clock);
  UartDriver driver(io, clock);
  const std::uint16_t startTick = ticks.Ticks();
  driver.ResetBoard();
  ASSERT_EQ(io.accesses.size(), 2u) << Trace(io.accesses);
  EXPECT_EQ(io.accesses[0], (PortAccess{PortAccess::Out8, kCom1 + 4, 0x03, 0}));
  EXPECT_EQ(io.accesses[1], (PortAccess{PortAccess::Out8, kCom1 + 4, 0x00, 0}));
  // Each phase ends at the next tick boundary: one tick later, at most one tick long.
  EXPECT_EQ(static_cast<std::uint16_t>(startTick + 2), ticks.Ticks());
  const platform::Micros tick = platform::kMicrosPerSecond * platform::kTickDenominator /
                                platform::kTickNumerator;  // about 54925 µs
  EXPECT_LE(io.accesses[1].time - io.accesses[0].time, tick + 1);
  EXPECT_LE(clock.Now(), 2 * (tick + 1));
}

TEST(UartDriverTest, DeadlineWrapsAroundTheSixteenBitCount) {
  // The count just before 0xFFFF: 65535 ticks come after about an hour.
  platform::VirtualClock clock(platform::TickBoundary(0xFFFE));
  platform::TickClock ticks(clock);
  ASSERT_EQ(ticks.Ticks(), 0xFFFE);
  RecordingPortIo io;
  UartDriver driver(io, clock);
  driver.SetDeadline(3);  // deadline 0x0001, past the wrap
  std::vector<bool> passed;
  for (int i = 0; i < 4; ++i) {
    passed.push_back(driver.DeadlinePassed());
    clock.SleepUntil(ticks.NextTickBoundary());
  }
  // The count runs 0xFFFE, 0xFFFF, 0x0000, 0x0001, and 0xFFFE + 3 wraps to 0x0001. A plain count
  // >= deadline test would already be true on the first turn, so the comparison has to survive the
  // wrap.
  EXPECT_EQ(passed, (std::vector<bool>{false, false, false, true}));
}

TEST(UartDriverTest, IdleMovesTheVirtualClockAtMostToTheNextTickBoundary) {
  platform::VirtualClock clock(0, 12'000);
  platform::TickClock ticks(clock);
  RecordingPortIo io;
  UartDriver driver(io, clock);
  const std::uint16_t before = ticks.Ticks();
  int turns = 0;
  while (ticks.Ticks() == before) {
    const platform::Micros boundary = ticks.NextTickBoundary();
    driver.Idle();
    // Going past the boundary would let a wait skip a tick and overrun its deadline. The cap of
    // 100 turns keeps a clock that stands still from looping forever.
    ASSERT_LE(clock.Now(), boundary);
    ++turns;
    ASSERT_LT(turns, 100) << "an idle turn must move time";
  }
  EXPECT_TRUE(io.accesses.empty());
}

// A board stand-in that answers each two-byte handshake word and each start command at once,
// so every wait finds its byte already waiting.
class InstantBoard final : public FakeSerialDevice {
 public:
  // The answer depends on the running total after the write: 2 bytes is the handshake word, 5 adds
  // a three-byte start command. A write that took the total from 1 to 3 would get no answer.
  std::size_t Write(const std::uint8_t* data, std::size_t count) override {
    const std::size_t n = FakeSerialDevice::Write(data, count);
    if (line().written.size() == 2 || line().written.size() == 5) line().input.push_back(0x55);
    return n;
  }
};

TEST(UartDriverTest, ByteAlreadyWaitingSatisfiesTheWaitAtOnce) {
  platform::VirtualClock clock;
  InstantBoard* board = nullptr;
  platform::EmulatedUart8250 uart(clock, [&board](int, std::string&) {
    auto device = std::make_unique<InstantBoard>();
    board = device.get();
    return device;
  });
  UartDriver driver(uart, clock);
  loader::BootLoader boot(driver, loader::Variant::Console);
  ASSERT_TRUE(boot.StartBoard(0x1FFF));
  EXPECT_EQ(boot.TakeBootResult(), loader::kLoadOk);
  ASSERT_NE(board, nullptr);
  // 0x0208 is 520, the rate value for 1200 bit/s, sent high byte first; after 0x04 comes the
  // address 0x1FFF, also high byte first.
  EXPECT_EQ(board->line().written, (std::vector<std::uint8_t>{0x02, 0x08, 0x04, 0x1F, 0xFF}));
  EXPECT_EQ(clock.Now(), 0) << "no wait turn may pass when the answer is already there";
  EXPECT_TRUE(board->line().waits.empty());
}

}  // namespace
}  // namespace dosloader
