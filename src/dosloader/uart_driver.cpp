#include "uart_driver.h"

#include <algorithm>

namespace dosloader {
namespace {

// Longest turn of a wait [µs], so that a byte or a deadline is seen within a millisecond.
constexpr platform::Micros kIdleStep = 1'000;

}  // namespace

UartDriver::UartDriver(platform::PortIo& io, platform::Clock& clock)
    : io_(io), clock_(clock), ticks_(clock) {}

std::uint16_t UartDriver::PortBase(int portNumber) {
  if (portNumber < kFirstPort || portNumber > kLastPort) return 0;
  return platform::kComPortBases[portNumber - kFirstPort];
}

bool UartDriver::SelectPort(int portNumber) {
  if (PortBase(portNumber) == 0) return false;
  portNumber_ = portNumber;
  return true;
}

std::uint16_t UartDriver::Register(std::uint16_t offset) const {
  return static_cast<std::uint16_t>(PortBase(portNumber_) + offset);
}

std::uint8_t UartDriver::LineStatus() {
  return io_.in8(Register(kLineStatus));
}

namespace {

// Rates below 2 bit/s would need a divisor wider than the latch; callers refuse them.
std::uint32_t Divisor(std::uint16_t rate) {
  return rate == 0 ? 0xFFFF : std::min<std::uint32_t>(UartDriver::kDivisorClock / rate, 0xFFFF);
}

}  // namespace

double UartDriver::DivisorRate(std::uint16_t rate) {
  return static_cast<double>(kDivisorClock) / Divisor(rate);
}

void UartDriver::SetBaud(std::uint16_t rate) {
  while ((LineStatus() & kLsrTransmitterEmpty) == 0) {
  }
  io_.out8(Register(kLineControl), kLcrDivisorLatch);
  const std::uint32_t divisor = Divisor(rate);
  io_.out16(Register(kData), static_cast<std::uint16_t>(divisor));
  io_.out8(Register(kLineControl), kLcr8N1);
  io_.out8(Register(kInterruptEnable), 0x00);
  io_.out8(Register(kModemControl), kMcrAllOff);
  io_.in8(Register(kLineStatus));
  io_.in8(Register(kData));
}

void UartDriver::SetLines(bool asserted) {
  io_.out8(Register(kModemControl), asserted ? kMcrLinesUp : kMcrAllOff);
}

bool UartDriver::SendByte(std::uint8_t b) {
  while ((LineStatus() & kLsrHoldingEmpty) == 0) {
  }
  if (LinkLost()) return false;
  io_.out8(Register(kData), b);
  return true;
}

bool UartDriver::BreakArrived() {
  return (LineStatus() & kLsrBreak) != 0;
}

bool UartDriver::ReceiveReady() {
  return (LineStatus() & kLsrDataReady) != 0;
}

std::uint8_t UartDriver::ReadByte() {
  return io_.in8(Register(kData));
}

void UartDriver::Idle() {
  // The emulated UART's status reads already wait for the device; this turn gives the core
  // up as well (real ports do not wait), and on a virtual clock it is what moves time.
  clock_.SleepUntil(std::min(ticks_.NextTickBoundary(), clock_.Now() + kIdleStep));
}

void UartDriver::SetDeadline(std::uint16_t ticks) {
  deadline_.Set(ticks_.Ticks(), ticks);
}

bool UartDriver::DeadlinePassed() {
  return deadline_.Passed(ticks_.Ticks());
}

void UartDriver::WaitForDeadline() {
  // Nothing is polled here, so the wait sleeps straight to each tick boundary.
  while (!DeadlinePassed()) clock_.SleepUntil(ticks_.NextTickBoundary());
}

void UartDriver::ResetBoard() {
  io_.out8(Register(kModemControl), kMcrLinesUp);
  SetDeadline(1);
  WaitForDeadline();
  io_.out8(Register(kModemControl), kMcrAllOff);
  SetDeadline(1);
  WaitForDeadline();
}

}  // namespace dosloader
