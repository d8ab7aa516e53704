/*
 * Passes the loader's bytes and port queries to the comm driver, asking the link for its port id
 * on each call. A send that finds no room retries through Idle.
 */
#include "comm_boot_link.h"

namespace loader {

CommBootLink::CommBootLink(dsplink::SerialLink& link)
    : link_(link), driver_(link.Driver()), ticks_(link.Driver().clock()) {}

bool CommBootLink::SendByte(std::uint8_t b) {
  for (;;) {
    const int queued = driver_.WriteComm(link_.CommId(), &b, 1);
    if (queued == 1) return true;
    // No open port takes the byte, however long we wait.
    if (queued < 0) return false;
    // Asked only after a failed attempt, so a byte that finds room still goes out during shutdown.
    if (shuttingDown_ && shuttingDown_()) return false;
    Idle();
  }
}

bool CommBootLink::BreakArrived() {
  return (driver_.GetCommError(link_.CommId(), nullptr) & dsplink::CE_BREAK) != 0;
}

bool CommBootLink::ByteWaiting() {
  dsplink::ComStat stat;
  driver_.GetCommError(link_.CommId(), &stat);
  return stat.cbInQue > 0;
}

bool CommBootLink::LinkLost() {
  return driver_.PortDead(link_.CommId());
}

void CommBootLink::DiscardInput() {
  driver_.FlushComm(link_.CommId(), 1);
}

void CommBootLink::Idle() {
  if (dispatch_) dispatch_();
  // Read after the dispatch, whose running time would otherwise lengthen the sleep.
  const platform::Micros now = driver_.clock().Now();
  driver_.WaitForEvent(ticks_.NextTickBoundary() - now);
}

}  // namespace loader
