#pragma once
// The PC's I/O port space as the console loader sees it: byte and word accesses at port
// addresses. Behind it sit either a software 8250 UART over a serial device or, on x86
// Linux, the real ports.

#include <array>
#include <cstdint>
#include <string>

namespace platform {

// I/O base address of the UART of COM1..COM4, in port-number order.
constexpr std::array<std::uint16_t, 4> kComPortBases = {0x3F8, 0x2F8, 0x3E8, 0x2E8};
// Registers a UART occupies from its base.
constexpr std::uint16_t kUartRegisterCount = 8;

class PortIo {
 public:
  virtual ~PortIo() = default;

  virtual std::uint8_t in8(std::uint16_t port) = 0;
  virtual void out8(std::uint16_t port, std::uint8_t value) = 0;
  // Low byte to `port`, high byte to `port + 1`, as the x86 OUT of a word does.
  virtual void out16(std::uint16_t port, std::uint16_t value) = 0;

  // Makes the eight registers at `base` ready for use (opens the device behind them, asks the
  // kernel for the ports). False with a message in `error` when they cannot be had; nothing
  // has been touched then.
  virtual bool Claim(std::uint16_t base, std::string& error) {
    (void)base;
    (void)error;
    return true;
  }

  // Whether the UART at `base` (claimed) can run at `bitsPerSecond`, asked before the line is
  // used. False with a message in `error` when its device refuses the rate; a real UART takes
  // every rate its divisor makes.
  virtual bool AcceptsRate(std::uint16_t base, std::uint32_t bitsPerSecond, std::string& error) {
    (void)base;
    (void)bitsPerSecond;
    (void)error;
    return true;
  }

  // Returns once every byte written has left the transmitters, as a real UART goes on
  // sending after a program's last write. Real ports need nothing.
  virtual void Drain() {}

  // True once the device behind the UART at `base` has hung up: nothing written reaches the
  // far end any more. Real ports cannot tell.
  virtual bool LineLost(std::uint16_t base) {
    (void)base;
    return false;
  }
};

// Index 0..3 of the UART whose registers hold `port`, or -1 for any other address.
constexpr int ComPortIndexOf(std::uint16_t port) {
  for (std::size_t i = 0; i < kComPortBases.size(); ++i) {
    if (port >= kComPortBases[i] && port < kComPortBases[i] + kUartRegisterCount) {
      return static_cast<int>(i);
    }
  }
  return -1;
}

}  // namespace platform
