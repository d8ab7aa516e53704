/*
 * Moves bytes from a ring to the driver; QueueByte tries at once, and what does not fit waits for
 * a later FlushQueue.
 */
#include "transmit_queue.h"

#include <algorithm>

namespace dsplink {

void TransmitQueue::Hold(bool held) {
  held_ = held;
  if (held) Reset();
}

void TransmitQueue::QueueByte(std::uint8_t b) {
  if (commId_ < 0 || held_) return;
  // One slot stays free, so equal indices mean empty and never full.
  if (NextIndex(queueHead_) == queueTail_) return;
  txQueue_[queueHead_] = b;
  queueHead_ = NextIndex(queueHead_);
  FlushQueue();
}

void TransmitQueue::FlushQueue() {
  if (commId_ < 0 || held_) return;
  ComStat stat;
  driver_.GetCommError(commId_, &stat);
  const int room = kQueueSize - std::min<int>(stat.cbOutQue, kQueueSize);
  std::uint8_t buffer[kQueueSize];
  int moved = 0;
  while (queueTail_ != queueHead_ && moved < room) {
    buffer[moved++] = txQueue_[queueTail_];
    queueTail_ = NextIndex(queueTail_);
  }
  driver_.WriteComm(commId_, buffer, moved);
}

}  // namespace dsplink
