#include "transmit_queue.h"

#include <algorithm>

namespace dsplink {

void TransmitQueue::Hold(bool held) {
  held_ = held;
  if (held) Reset();
}

void TransmitQueue::QueueByte(std::uint8_t b) {
  if (commId_ < 0 || held_) return;
  if (NextIndex(QueueHead) == QueueTail) return;
  TxQueue[QueueHead] = b;
  QueueHead = NextIndex(QueueHead);
  FlushQueue();
}

void TransmitQueue::FlushQueue() {
  if (commId_ < 0 || held_) return;
  ComStat stat;
  driver_.GetCommError(commId_, &stat);
  const int room = kQueueSize - std::min<int>(stat.cbOutQue, kQueueSize);
  std::uint8_t buffer[kQueueSize];
  int moved = 0;
  while (QueueTail != QueueHead && moved < room) {
    buffer[moved++] = TxQueue[QueueTail];
    QueueTail = NextIndex(QueueTail);
  }
  driver_.WriteComm(commId_, buffer, moved);
}

}  // namespace dsplink
