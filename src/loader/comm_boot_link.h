#pragma once
// The program's link for the board loader: the comm driver's calls on the program's open
// port. Waiting means dispatching the program's pending events once, then sleeping in the
// driver until input may have arrived or the next tick boundary, whichever comes first.

#include <cstdint>
#include <functional>

#include "boot_link.h"
#include "serial_link.h"
#include "tick_clock.h"

namespace loader {

class CommBootLink final : public BootLink {
 public:
  explicit CommBootLink(dsplink::SerialLink& link);

  // What each turn of a wait runs first (the program: processing its pending events).
  void SetDispatchHook(std::function<void()> hook) { dispatch_ = std::move(hook); }
  // Asked while a byte waits for room; true drops the byte (the program is shutting down).
  void SetShuttingDown(std::function<bool()> shuttingDown) {
    shuttingDown_ = std::move(shuttingDown);
  }

  void SetBaud(std::uint16_t rate) override { link_.SetBaud(rate); }
  void SetLines(bool asserted) override { link_.SetLines(asserted); }
  bool SendByte(std::uint8_t b) override;
  bool BreakArrived() override;
  bool ByteWaiting() override;
  bool LinkLost() override;
  void DiscardInput() override;
  std::uint16_t Ticks() override { return ticks_.Ticks(); }
  void Idle() override;

 private:
  dsplink::SerialLink& link_;
  dsplink::CommDriver& driver_;
  platform::TickClock ticks_;
  std::function<void()> dispatch_;
  std::function<bool()> shuttingDown_;
};

}  // namespace loader
