#pragma once
// A serial port or pseudo-terminal driven through termios: raw 8N1, no flow control,
// non-blocking. Received breaks are seen through PARMRK (a break reads as \377\0\0, a data
// byte 0xFF as \377\377), which ParmrkParser undoes. Any rate the driver takes is used
// (termios2); before a rate change the device waits until what was written has left it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "clock.h"
#include "serial_device.h"

namespace platform {

// Undoes the PARMRK marking of a byte stream. The state survives between calls, so a
// sequence split between two reads is decoded as if it had come in one.
class ParmrkParser {
 public:
  // Decodes `count` bytes from `in` into `out` (which may be `in`: the output never runs
  // ahead of the input). Returns the number of bytes written to `out`, at most `count`.
  // A stray mark split from its byte by a read decodes to two bytes for one; the one that
  // did not fit is held and comes first in the next output.
  std::size_t Parse(const std::uint8_t* in, std::size_t count, std::uint8_t* out);
  // Moves a held byte to `out` when `room` allows; returns the number moved (0 or 1).
  std::size_t TakeHeld(std::uint8_t* out, std::size_t room);
  // True once for each time one or more breaks were decoded since the previous call.
  bool TakeBreak();
  void Reset() {
    state_ = State::kData;
    heldCount_ = 0;
  }

 private:
  enum class State { kData, kAfterMark, kAfterMarkZero };
  void Hold(std::uint8_t b);
  State state_ = State::kData;
  bool breakSeen_ = false;
  // Decoded bytes not yet written out: at most one between calls, three within one.
  std::uint8_t held_[3] = {};
  std::size_t heldCount_ = 0;
};

// The termios speed constant for a rate [bit/s]; nullopt for a rate without one.
std::optional<unsigned> TermiosSpeed(std::uint32_t bitsPerSecond);

// Characters a UART may still hold when the kernel has handed it everything: a 16550's
// transmit FIFO and its shift register.
constexpr std::size_t kHardwareFifoCharacters = 17;
// Line time [µs] of those characters at a rate [bit/s] (0 for an unknown rate).
Micros HardwareFifoTime(std::uint32_t bitsPerSecond);

class PosixSerialDevice final : public SerialDevice {
 public:
  // Opens a terminal device (a serial port or a pseudo-terminal's slave side) and puts it in
  // raw 8N1 at its present rate. nullptr with a message in `error` on failure. `clock`
  // times the wait for the hardware FIFO before a rate change (a steady clock when null).
  static std::unique_ptr<PosixSerialDevice> Open(const std::string& path, std::string& error,
                                                 Clock* clock = nullptr);
  ~PosixSerialDevice() override;
  PosixSerialDevice(const PosixSerialDevice&) = delete;
  PosixSerialDevice& operator=(const PosixSerialDevice&) = delete;

  // Waits until everything written has been sent (tcdrain, then the hardware FIFO's time at
  // the old rate), then sets the rate. False, with the old rate kept, when the driver
  // refuses it or reports another.
  bool SetLineRate(std::uint32_t bitsPerSecond) override;
  std::uint32_t LineRate() const override { return lineRate_; }
  bool SetDtrRts(bool asserted) override;

  std::size_t Read(std::uint8_t* data, std::size_t max) override;
  std::size_t Write(const std::uint8_t* data, std::size_t count) override;
  std::size_t OutputPending() override;
  void DiscardInput() override;
  void DiscardOutput() override;
  bool TakeBreak() override { return parser_.TakeBreak(); }

  int PollDescriptor() const override { return Live() ? fd_ : -1; }
  void WaitForInput(Micros timeout) override;
  void WaitForOutputRoom(std::size_t count, Micros timeout) override;

  bool HungUp() const override { return hungUp_; }
  bool TakeHangUp() override;

  // False once closed, and also after a hang-up: the device then acts as closed.
  bool IsOpen() const override { return Live(); }
  void Close() override;

  const std::string& Path() const { return path_; }

 private:
  PosixSerialDevice(int fd, std::string path, std::uint32_t lineRate, Clock* clock);
  bool Live() const { return fd_ >= 0 && !hungUp_; }
  void MarkHungUp();
  void WaitUntilSent();
  bool ApplyRate(std::uint32_t bitsPerSecond);

  int fd_;
  std::string path_;
  std::uint32_t lineRate_;  // [bit/s]
  SteadyClock steadyClock_;
  Clock& clock_;
  bool unsent_ = false;  // written since the output was last waited out
  ParmrkParser parser_;
  bool hungUp_ = false;
  bool hangUpReported_ = false;
};

}  // namespace platform
