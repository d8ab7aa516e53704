#pragma once
// What the board loader needs of the serial link. The program provides it over the comm
// driver (CommDriver), the console loader over its UART driver.

#include <cstdint>

namespace loader {

class BootLink {
 public:
  virtual ~BootLink() = default;
  // Line rate [bit/s], 8N1.
  virtual void SetBaud(std::uint16_t rate) = 0;
  // RTS and DTR together: asserted or held low.
  virtual void SetLines(bool asserted) = 0;
  // Sends one byte, waiting until the link accepts it. False when the byte had to be
  // dropped because the program is shutting down or the port was lost.
  virtual bool SendByte(std::uint8_t b) = 0;
  // True once the port has hung up: bytes sent no longer reach the board.
  virtual bool LinkLost() { return false; }
  // True if a break arrived since the previous call (the program's handshake answer).
  virtual bool BreakArrived() = 0;
  // True if received bytes are waiting (the console loader's answer, the start ack).
  virtual bool ByteWaiting() = 0;
  // Throws away what was received (the program: the whole receive queue; the console
  // loader: one byte).
  virtual void DiscardInput() = 0;
  // Low 16 bits of the time-of-day tick count.
  virtual std::uint16_t Ticks() = 0;
  // One turn of a wait: the program dispatches pending events; either variant then waits,
  // without spinning, until the next tick boundary or until input may have arrived.
  virtual void Idle() = 0;
};

}  // namespace loader
