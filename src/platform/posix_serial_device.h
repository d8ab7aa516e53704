#pragma once
// A serial port or pseudo-terminal driven through termios: raw 8N1, no flow control,
// non-blocking. Received breaks are seen through PARMRK (a break reads as \377\0\0, a data
// byte 0xFF as \377\377), which ParmrkParser undoes.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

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

class PosixSerialDevice final : public SerialDevice {
 public:
  // Opens a terminal device (a serial port or a pseudo-terminal's slave side) and puts it in
  // raw 8N1 at its present rate. nullptr with a message in `error` on failure.
  static std::unique_ptr<PosixSerialDevice> Open(const std::string& path, std::string& error);
  ~PosixSerialDevice() override;
  PosixSerialDevice(const PosixSerialDevice&) = delete;
  PosixSerialDevice& operator=(const PosixSerialDevice&) = delete;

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

  bool HungUp() const override { return hungUp_; }
  bool TakeHangUp() override;

  // False once closed, and also after a hang-up: the device then acts as closed.
  bool IsOpen() const override { return Live(); }
  void Close() override;

  const std::string& Path() const { return path_; }

 private:
  PosixSerialDevice(int fd, std::string path, std::uint32_t lineRate);
  bool Live() const { return fd_ >= 0 && !hungUp_; }
  void MarkHungUp();

  int fd_;
  std::string path_;
  std::uint32_t lineRate_;  // [bit/s]
  ParmrkParser parser_;
  bool hungUp_ = false;
  bool hangUpReported_ = false;
};

}  // namespace platform
