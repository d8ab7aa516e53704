#pragma once
// Keeps the program's port through a hang-up: notices that its device went away, says so
// once, and opens the port again every few ticks until the device is back (with the stream
// rate set and the notifications on, as after Setup's reopen). Whoever ticks it shows the
// texts and sends the tuning once the port is back. Nothing here waits or shows anything.

#include <optional>
#include <string>

#include "serial_link.h"

namespace dsplink {

class PortKeeper {
 public:
  static constexpr int kReopenTicks = 2;  // a try every this many ticks (2.5 s)

  explicit PortKeeper(SerialLink& link) : link_(link) {}

  // Once per tick. The text to show, once, when the port was found dead.
  std::optional<std::string> TakeHangUp();
  // The port is known dead and that was already told (a boot ended by the loss).
  void MarkLost();
  bool Lost() const { return lost_; }
  // Once per tick while lost: every kReopenTicks-th call opens the port again. True when
  // the port is back.
  bool Tick();
  // Opens the port again now (Setup ▸ OK). The text to show when it did not open.
  std::optional<std::string> ReopenNow();

 private:
  SerialLink& link_;
  bool lost_ = false;
  int ticksSinceTry_ = 0;
};

}  // namespace dsplink
