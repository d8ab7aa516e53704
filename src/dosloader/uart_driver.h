#pragma once
// The console loader's link to the board: an 8250 UART programmed at register level through
// I/O ports, polled, interrupts off, waits timed on the time-of-day tick count.

#include <cstdint>

#include "boot_link.h"
#include "clock.h"
#include "port_io.h"
#include "tick_clock.h"

namespace dosloader {

class UartDriver final : public loader::BootLink {
 public:
  // Register offsets from the port's base, and the values this driver writes.
  static constexpr std::uint16_t kData = 0;               // RBR / THR / divisor latch
  static constexpr std::uint16_t kInterruptEnable = 1;    // IER
  static constexpr std::uint16_t kLineControl = 3;        // LCR
  static constexpr std::uint16_t kModemControl = 4;       // MCR
  static constexpr std::uint16_t kLineStatus = 5;         // LSR
  static constexpr std::uint8_t kLcrDivisorLatch = 0x83;  // latch open, 8N1
  static constexpr std::uint8_t kLcr8N1 = 0x03;
  static constexpr std::uint8_t kMcrLinesUp = 0x03;  // DTR and RTS
  static constexpr std::uint8_t kMcrAllOff = 0x00;
  static constexpr std::uint8_t kLsrDataReady = 0x01;
  static constexpr std::uint8_t kLsrBreak = 0x10;
  static constexpr std::uint8_t kLsrHoldingEmpty = 0x20;
  static constexpr std::uint8_t kLsrTransmitterEmpty = 0x40;
  static constexpr std::uint32_t kDivisorClock = 115'200;  // [bit/s] at divisor 1
  static constexpr int kFirstPort = 1;
  static constexpr int kLastPort = 4;

  UartDriver(platform::PortIo& io, platform::Clock& clock);

  // The rate [bit/s] the UART runs at for a requested rate: 115200 / divisor.
  static double DivisorRate(std::uint16_t rate);
  // I/O base of COM1..COM4; 0 for any other number.
  static std::uint16_t PortBase(int portNumber);
  // Selects COM1..COM4 for every later operation; false (and nothing changes) otherwise.
  bool SelectPort(int portNumber);
  int PortNumber() const { return portNumber_; }

  // Link operations of the loader.
  void SetBaud(std::uint16_t rate) override;
  void SetLines(bool asserted) override;
  bool SendByte(std::uint8_t b) override;
  bool BreakArrived() override;
  bool ByteWaiting() override { return ReceiveReady(); }
  bool LinkLost() override { return io_.LineLost(PortBase(portNumber_)); }
  void DiscardInput() override { ReadByte(); }
  std::uint16_t Ticks() override { return ticks_.Ticks(); }
  void Idle() override;

  bool ReceiveReady();
  std::uint8_t ReadByte();
  // DTR and RTS up for one tick, then both low for one tick; the rate is not touched.
  void ResetBoard();
  void SetDeadline(std::uint16_t ticks);
  bool DeadlinePassed();

 private:
  std::uint16_t Register(std::uint16_t offset) const;
  std::uint8_t LineStatus();
  void WaitForDeadline();

  platform::PortIo& io_;
  platform::Clock& clock_;
  platform::TickClock ticks_;
  int portNumber_ = kFirstPort;
  platform::TickDeadline deadline_;
};

}  // namespace dosloader
