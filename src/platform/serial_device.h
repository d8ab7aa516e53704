#pragma once
// The interface every serial link runs over: a real port (termios), a pseudo-terminal, or
// the simulated board. Always 8 data bits, no parity, 1 stop bit. Nothing here blocks
// except WaitForInput.

#include <cstddef>
#include <cstdint>
#include <optional>

#include "clock.h"

namespace platform {

class SerialDevice {
 public:
  virtual ~SerialDevice() = default;

  // Line rate [bit/s]; false if the device refuses it (it then keeps the old rate).
  virtual bool SetLineRate(std::uint32_t bitsPerSecond) = 0;
  virtual std::uint32_t LineRate() const = 0;
  // DTR and RTS together. False where the device has no modem lines (a pseudo-terminal);
  // everything else goes on working.
  virtual bool SetDtrRts(bool asserted) = 0;

  // Takes up to `max` received bytes. A received break arrives as a 0x00 byte in its place
  // in the stream and also raises the flag that TakeBreak() returns.
  virtual std::size_t Read(std::uint8_t* data, std::size_t max) = 0;
  // Offers bytes for sending; returns how many were taken (the rest may be offered again).
  virtual std::size_t Write(const std::uint8_t* data, std::size_t count) = 0;
  // Bytes taken by Write but not yet on the line.
  virtual std::size_t OutputPending() = 0;
  virtual void DiscardInput() = 0;
  virtual void DiscardOutput() = 0;
  // True once for each time one or more breaks arrived since the previous call.
  virtual bool TakeBreak() = 0;

  // Readiness. A device backed by a file descriptor gives it here, for an event loop to
  // watch for input (-1 when there is none or the device is closed). A simulated device
  // gives instead the time at which its next input byte or line event is due.
  virtual int PollDescriptor() const { return -1; }
  virtual std::optional<Micros> NextEventTime() { return std::nullopt; }
  // Waits until input may be there, the device hangs up, or `timeout` [µs] has passed.
  virtual void WaitForInput(Micros timeout) = 0;
  // Waits until the device can take about `count` more bytes (a descriptor: until it can
  // take any), the device hangs up, or `timeout` [µs] has passed. Input waiting unread does
  // not end it. A device without a better way waits as for input.
  virtual void WaitForOutputRoom(std::size_t count, Micros timeout) {
    (void)count;
    WaitForInput(timeout);
  }

  // The far end went away (a USB adapter pulled, a pseudo-terminal's other side closed).
  // After a hang-up the device acts as closed: reads return nothing, writes take nothing
  // (they fail: a byte offered to a dead port never reaches the far end), PollDescriptor()
  // is -1. TakeHangUp() is true exactly once after it happened.
  virtual bool HungUp() const = 0;
  virtual bool TakeHangUp() = 0;

  virtual bool IsOpen() const = 0;
  virtual void Close() = 0;
};

}  // namespace platform
