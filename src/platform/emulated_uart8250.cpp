#include "emulated_uart8250.h"

#include <algorithm>
#include <utility>

namespace platform {
namespace {

enum Offset : int {
  kData = 0,             // RBR / THR, divisor low byte while the latch is open
  kInterruptEnable = 1,  // IER, divisor high byte while the latch is open
  kInterruptId = 2,
  kLineControl = 3,
  kModemControl = 4,
  kLineStatus = 5,
  kModemStatus = 6,
  kScratch = 7,
};

constexpr std::uint8_t kDtr = 0x01;
constexpr std::uint8_t kRts = 0x02;
constexpr std::uint8_t kNoInterruptPending = 0x01;
constexpr std::uint8_t kRefusedRead = 0xFF;
constexpr Micros kBitsPerCharacter = 10;  // start, 8 data, stop

}  // namespace

EmulatedUart8250::EmulatedUart8250(Clock& clock, DeviceOpener opener)
    : clock_(clock), opener_(std::move(opener)) {}

EmulatedUart8250::EmulatedUart8250(DeviceFactory& factory, const std::string& appDir)
    : EmulatedUart8250(factory.clock(), [&factory, appDir](int portNumber, std::string& error) {
        return factory.OpenPort("COM" + std::to_string(portNumber), appDir, error);
      }) {}

SerialDevice* EmulatedUart8250::Device(int portNumber) const {
  if (portNumber < 1 || portNumber > static_cast<int>(uarts_.size())) return nullptr;
  return uarts_[portNumber - 1].device.get();
}

bool EmulatedUart8250::Claim(std::uint16_t base, std::string& error) {
  const int index = ComPortIndexOf(base);
  if (index < 0 || kComPortBases[index] != base) {
    error = "no serial port at I/O address " + std::to_string(base);
    return false;
  }
  if (Open(index) == nullptr) {
    error = lastError_;
    return false;
  }
  return true;
}

bool EmulatedUart8250::AcceptsRate(std::uint16_t base, std::uint32_t bitsPerSecond,
                                   std::string& error) {
  if (!Claim(base, error)) return false;
  const int index = ComPortIndexOf(base);
  SerialDevice& device = *uarts_[index].device;
  const std::uint32_t old = device.LineRate();
  if (old == bitsPerSecond) return true;
  if (!device.SetLineRate(bitsPerSecond)) {
    error = "COM" + std::to_string(index + 1) + ": the device does not take " +
            std::to_string(bitsPerSecond) + " bit/s";
    return false;
  }
  if (old != 0) device.SetLineRate(old);
  return true;
}

EmulatedUart8250::Uart* EmulatedUart8250::Open(int index) {
  Uart& uart = uarts_[index];
  if (!uart.openTried) {
    uart.openTried = true;
    std::string error;
    uart.device = opener_ ? opener_(index + 1, error) : nullptr;
    if (!uart.device) {
      // The port resolver's messages already name the port.
      const std::string name = "COM" + std::to_string(index + 1);
      if (error.empty()) error = "cannot open the port";
      lastError_ = error.rfind(name, 0) == 0 ? error : name + ": " + error;
    }
  }
  return uart.device ? &uart : nullptr;
}

EmulatedUart8250::Uart* EmulatedUart8250::Select(std::uint16_t port) {
  const int index = ComPortIndexOf(port);
  Uart* uart = index < 0 ? nullptr : Open(index);
  if (uart == nullptr) ++refused_;
  return uart;
}

std::uint8_t EmulatedUart8250::in8(std::uint16_t port) {
  Uart* uart = Select(port);
  if (uart == nullptr) {
    ForgetStatusReads();
    return kRefusedRead;
  }
  const int offset = port - kComPortBases[uart - uarts_.data()];
  if (offset != kLineStatus) ForgetStatusReads();
  return ReadRegister(*uart, offset);
}

void EmulatedUart8250::out8(std::uint16_t port, std::uint8_t value) {
  ForgetStatusReads();
  Uart* uart = Select(port);
  if (uart == nullptr) return;
  WriteRegister(*uart, port - kComPortBases[uart - uarts_.data()], value);
}

void EmulatedUart8250::out16(std::uint16_t port, std::uint16_t value) {
  // Both bytes must land in the same UART; a word across its end is refused whole.
  const int index = ComPortIndexOf(port);
  if (index < 0 || port + 1 >= kComPortBases[index] + kUartRegisterCount) {
    ForgetStatusReads();
    ++refused_;
    return;
  }
  out8(port, static_cast<std::uint8_t>(value & 0xFF));
  out8(static_cast<std::uint16_t>(port + 1), static_cast<std::uint8_t>(value >> 8));
}

bool EmulatedUart8250::LineLost(std::uint16_t base) {
  const int index = ComPortIndexOf(base);
  return index >= 0 && uarts_[index].device && uarts_[index].device->HungUp();
}

void EmulatedUart8250::ForgetStatusReads() {
  for (Uart& uart : uarts_) uart.lastStatus.reset();
}

void EmulatedUart8250::SendHeld(Uart& uart) {
  if (uart.transmitHolding && uart.device->Write(&*uart.transmitHolding, 1) == 1) {
    uart.transmitHolding.reset();
  }
  // A chip shifts its byte out onto a dead line too; LineLost() tells the loss.
  if (uart.device->HungUp()) uart.transmitHolding.reset();
}

void EmulatedUart8250::Pump(Uart& uart) {
  SerialDevice& device = *uart.device;
  SendHeld(uart);
  if (!uart.receiveFull) {
    std::uint8_t b = 0;
    if (device.Read(&b, 1) == 1) {
      uart.receiveBuffer = b;
      uart.receiveFull = true;
    }
  }
  if (device.TakeBreak()) uart.breakSeen = true;
}

std::uint8_t EmulatedUart8250::LineStatus(Uart& uart) {
  Pump(uart);
  const std::size_t pending = uart.device->OutputPending();
  std::uint8_t status = 0;
  if (uart.receiveFull) status |= kDataReady;
  if (uart.breakSeen) status |= kBreakInterrupt;
  if (!uart.transmitHolding) status |= kTransmitHoldingEmpty;
  if (!uart.transmitHolding && pending == 0) status |= kTransmitterEmpty;
  return status;
}

Micros EmulatedUart8250::CharacterTime(const Uart& uart) {
  const Micros rate = std::max<Micros>(uart.device->LineRate(), 1);
  return std::max<Micros>(kBitsPerCharacter * kMicrosPerSecond / rate, 1);
}

void EmulatedUart8250::Drain() {
  ForgetStatusReads();
  for (Uart& uart : uarts_) {
    if (!uart.device) continue;
    Pump(uart);
    const Micros step = CharacterTime(uart);
    const Micros limit = clock_.Now() + kMaxDrainMargin +
                         2 * step * static_cast<Micros>(uart.device->OutputPending() + kDrainSlack);
    while ((uart.transmitHolding || uart.device->OutputPending() > 0) && clock_.Now() < limit) {
      clock_.SleepUntil(clock_.Now() + step);
      Pump(uart);
    }
  }
}

void EmulatedUart8250::WaitForChange(Uart& uart) {
  SerialDevice& device = *uart.device;
  Micros timeout = kMaxPollWait;
  if (uart.transmitHolding || device.OutputPending() > 0) {
    // Output drains at the line rate: look again after one character time.
    timeout = std::min(CharacterTime(uart), kMaxPollWait);
  }
  if (!clock_.IsVirtual()) {
    if (uart.transmitHolding) {
      device.WaitForOutputRoom(kTransmitBatch, kMaxOutputWait);
    } else if (uart.receiveFull) {
      // A byte is already waiting to be read: what else comes in changes no status bit, and
      // a wait for input would end at once.
      clock_.SleepUntil(clock_.Now() + timeout);
    } else {
      device.WaitForInput(timeout);
    }
    return;
  }
  // On a virtual clock nothing moves unless the wait moves time.
  const Micros start = clock_.Now();
  Micros until = start + timeout;
  if (const auto next = device.NextEventTime(); next && *next > start && *next < until) {
    until = *next;
  }
  device.WaitForInput(until - start);
  clock_.SleepUntil(until);
}

std::uint8_t EmulatedUart8250::ReadRegister(Uart& uart, int offset) {
  const bool latch = (uart.lineControl & kDivisorLatchAccess) != 0;
  switch (offset) {
    case kData:
      if (latch) return uart.divisorLow;
      Pump(uart);
      uart.receiveFull = false;
      return uart.receiveBuffer;
    case kInterruptEnable:
      return latch ? uart.divisorHigh : uart.interruptEnable;
    case kInterruptId:
      return kNoInterruptPending;
    case kLineControl:
      return uart.lineControl;
    case kModemControl:
      return uart.modemControl;
    case kLineStatus: {
      std::uint8_t status = LineStatus(uart);
      // A poll loop reading the same status again waits for the device instead of spinning.
      if (uart.lastStatus == status) {
        WaitForChange(uart);
        status = LineStatus(uart);
      }
      uart.lastStatus = status;
      // Reading the status clears the break indication, as on the chip.
      uart.breakSeen = false;
      return status;
    }
    case kModemStatus:
      return 0x00;
    default:
      return uart.scratch;
  }
}

void EmulatedUart8250::WriteRegister(Uart& uart, int offset, std::uint8_t value) {
  const bool latch = (uart.lineControl & kDivisorLatchAccess) != 0;
  switch (offset) {
    case kData:
      if (latch) {
        uart.divisorLow = value;
        return;
      }
      // A byte written while the holding register is still full replaces the waiting one, as
      // on the chip; a poll of the status first never lets that happen.
      Pump(uart);
      uart.transmitHolding = value;
      SendHeld(uart);
      return;
    case kInterruptEnable:
      if (latch) {
        uart.divisorHigh = value;
      } else {
        uart.interruptEnable = value;
      }
      return;
    case kLineControl: {
      const bool closesLatch = latch && (value & kDivisorLatchAccess) == 0;
      uart.lineControl = value;
      const unsigned divisor = (unsigned{uart.divisorHigh} << 8) | uart.divisorLow;
      // The new rate takes effect when the latch closes, so the line never sees the
      // half-written divisor.
      if (closesLatch && divisor != 0) {
        const std::uint32_t rate = kDivisorClock / divisor;
        if (uart.device->LineRate() != rate) uart.device->SetLineRate(rate);
      }
      return;
    }
    case kModemControl: {
      uart.modemControl = value;
      const bool asserted = (value & (kDtr | kRts)) == (kDtr | kRts);
      if (uart.linesAsserted != asserted) {
        uart.device->SetDtrRts(asserted);
        uart.linesAsserted = asserted;
      }
      return;
    }
    case kScratch:
      uart.scratch = value;
      return;
    default:  // FCR, and the read-only status registers
      return;
  }
}

}  // namespace platform
