#pragma once
// The ring in which command bytes wait until the driver's output queue has room. QueueByte
// is the only way a command reaches the running board.

#include <array>
#include <cstdint>

#include "comm_port.h"
#include "ring_index.h"

namespace dsplink {

class TransmitQueue {
 public:
  // commId is the link's port identifier, read at every call (negative: no port open).
  TransmitQueue(CommDriver& driver, const std::int16_t& commId)
      : driver_(driver), commId_(commId) {}
  TransmitQueue(const TransmitQueue&) = delete;
  TransmitQueue& operator=(const TransmitQueue&) = delete;

  // Appends b and tries to send it. With no port open, or the ring full, b is dropped.
  void QueueByte(std::uint8_t b);
  // Hands the driver as many waiting bytes as its output queue has room for; always calls
  // WriteComm once, with a count of 0 when nothing moves.
  void FlushQueue();
  // Empties the ring (start-up).
  void Reset() { queueHead_ = queueTail_ = 0; }
  // While held (the board loader owns the port) no byte reaches the driver: QueueByte drops
  // its byte and FlushQueue does nothing, so the loader's stream stays whole and the
  // driver's pending error flags (the handshake's break) are left alone. Holding empties
  // the ring: what waits there was meant for the program being replaced.
  void Hold(bool held);
  bool Held() const { return held_; }
  // Bytes waiting in the ring, 0..255.
  int Count() const { return (queueHead_ - queueTail_ + kRingSize) % kRingSize; }

  const std::array<std::uint8_t, kRingSize>& TxQueue() const { return txQueue_; }
  std::uint16_t QueueHead() const { return queueHead_; }  // the slot the next byte goes to
  std::uint16_t QueueTail() const { return queueTail_; }  // the next byte to hand to the driver

 private:
  std::array<std::uint8_t, kRingSize> txQueue_{};
  std::uint16_t queueHead_ = 0;
  std::uint16_t queueTail_ = 0;
  CommDriver& driver_;
  const std::int16_t& commId_;
  bool held_ = false;
};

}  // namespace dsplink
