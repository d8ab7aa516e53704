#pragma once
// A software 8250 UART at the I/O addresses of COM1..COM4. Its registers drive the serial
// device behind each port: the divisor latch sets the line rate, MCR bits 0 and 1 the DTR and
// RTS lines, the transmit register sends, the line status and receive buffer follow the
// device. Each port's device is opened at the first access of its registers. The device's
// own transmit buffer stands behind the holding register, as a FIFO does: the holding
// register reads empty while the device takes bytes, the transmitter once all have gone.

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "clock.h"
#include "device_factory.h"
#include "port_io.h"
#include "serial_device.h"

namespace platform {

class EmulatedUart8250 final : public PortIo {
 public:
  // Opens the device behind COM<portNumber> (1..4); nullptr with a message on failure.
  using DeviceOpener =
      std::function<std::unique_ptr<SerialDevice>(int portNumber, std::string& error)>;

  EmulatedUart8250(Clock& clock, DeviceOpener opener);
  // COMn as the port resolver maps it for a program in `appDir`.
  EmulatedUart8250(DeviceFactory& factory, const std::string& appDir);

  std::uint8_t in8(std::uint16_t port) override;
  void out8(std::uint16_t port, std::uint8_t value) override;
  void out16(std::uint16_t port, std::uint16_t value) override;
  bool Claim(std::uint16_t base, std::string& error) override;
  // Tries the rate on the device and goes back to the device's rate.
  bool AcceptsRate(std::uint16_t base, std::uint32_t bitsPerSecond, std::string& error) override;
  // Gives each open device the time its pending output needs to go out (bounded, so that a
  // device that never drains cannot hold the program).
  void Drain() override;
  bool LineLost(std::uint16_t base) override;

  // Accesses that were refused: an address outside the four UARTs, or a UART whose device
  // could not be opened. Refused reads give 0xFF, refused writes go nowhere.
  std::size_t RefusedAccesses() const { return refused_; }
  // Why the last device failed to open; empty when none did.
  const std::string& LastError() const { return lastError_; }
  // The open device of COM<portNumber>, nullptr when there is none yet.
  SerialDevice* Device(int portNumber) const;

  // Line status register bits.
  static constexpr std::uint8_t kDataReady = 0x01;
  static constexpr std::uint8_t kBreakInterrupt = 0x10;
  static constexpr std::uint8_t kTransmitHoldingEmpty = 0x20;
  static constexpr std::uint8_t kTransmitterEmpty = 0x40;
  static constexpr std::uint8_t kDivisorLatchAccess = 0x80;  // in LCR
  static constexpr std::uint32_t kDivisorClock = 115'200;    // [bit/s] at divisor 1
  static constexpr Micros kMaxPollWait = 1'000;              // [µs]
  // A byte held for a full device waits until the device has room for this many, so that a
  // loader is woken once per batch of bytes, not once per byte.
  // 12 of the simulated board's 16 leave 4 (0.7 ms at 57600 bit/s) for the wake-up.
  static constexpr std::size_t kTransmitBatch = 12;
  static constexpr Micros kMaxOutputWait = 100'000;  // [µs] then the loop looks again
  static constexpr Micros kMaxDrainMargin = 100'000;         // [µs]
  static constexpr std::size_t kDrainSlack = 2;              // characters beyond those pending

 private:
  struct Uart {
    std::unique_ptr<SerialDevice> device;
    bool openTried = false;
    std::uint8_t divisorLow = 0;
    std::uint8_t divisorHigh = 0;
    std::uint8_t lineControl = 0;
    std::uint8_t interruptEnable = 0;
    std::uint8_t modemControl = 0;
    std::uint8_t scratch = 0;
    std::uint8_t receiveBuffer = 0;
    bool receiveFull = false;
    bool breakSeen = false;
    std::optional<std::uint8_t> transmitHolding;  // a byte the device did not take yet
    std::optional<bool> linesAsserted;
    std::optional<std::uint8_t> lastStatus;  // set while the last access was a status read
  };

  // The UART at `port` with its device open, or nullptr (the access is then refused).
  Uart* Select(std::uint16_t port);
  Uart* Open(int index);
  void Pump(Uart& uart);
  void SendHeld(Uart& uart);  // offers the held byte to the device
  std::uint8_t LineStatus(Uart& uart);
  std::uint8_t ReadRegister(Uart& uart, int offset);
  void WriteRegister(Uart& uart, int offset, std::uint8_t value);
  void WaitForChange(Uart& uart);
  static Micros CharacterTime(const Uart& uart);  // [µs] one 8N1 character at the rate
  void ForgetStatusReads();

  Clock& clock_;
  DeviceOpener opener_;
  std::array<Uart, kComPortBases.size()> uarts_;
  std::size_t refused_ = 0;
  std::string lastError_;
};

}  // namespace platform
