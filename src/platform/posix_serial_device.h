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
  // ahead of the input). Returns the number of bytes written to `out`.
  std::size_t Parse(const std::uint8_t* in, std::size_t count, std::uint8_t* out);
  // True once for each time one or more breaks were decoded since the previous call.
  bool TakeBreak();
  void Reset() { state_ = State::kData; }

 private:
  enum class State { kData, kAfterMark, kAfterMarkZero };
  State state_ = State::kData;
  bool breakSeen_ = false;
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
  void WaitForOutputRoom(std::size_t count, Micros timeout) override;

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
