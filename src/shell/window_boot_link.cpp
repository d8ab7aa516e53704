#include "window_boot_link.h"

#include <QCoreApplication>

namespace shell {

bool WindowBootLink::SendByte(std::uint8_t b) {
  dsplink::CommDriver& driver = link_.Driver();
  while (driver.WriteComm(link_.CommId, &b, 1) < 1) {
    // A closed port takes nothing, ever; a program on its way out drops the byte.
    if (!link_.IsOpen() || QCoreApplication::closingDown()) return false;
    Idle();
  }
  return true;
}

bool WindowBootLink::BreakArrived() {
  return (link_.Driver().GetCommError(link_.CommId, nullptr) & dsplink::CE_BREAK) != 0;
}

bool WindowBootLink::ByteWaiting() {
  dsplink::ComStat stat;
  link_.Driver().GetCommError(link_.CommId, &stat);
  return stat.cbInQue > 0;
}

void WindowBootLink::DiscardInput() {
  link_.Driver().FlushComm(link_.CommId, 1);
}

void WindowBootLink::Idle() {
  QCoreApplication::processEvents();
  // Sleeps (or, on a virtual clock, jumps) to the next tick or the next byte, never spins.
  link_.Driver().WaitForEvent(ticks_.NextTickBoundary() - ticks_.clock().Now());
}

}  // namespace shell
