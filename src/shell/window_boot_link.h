#pragma once
// The board loader's link in the window program: the open port of the serial link, through
// the comm driver, with the window's events dispatched at every turn of a wait so that the
// window stays responsive while the board boots.

#include <cstdint>

#include "boot_link.h"
#include "serial_link.h"
#include "tick_clock.h"

namespace shell {

class WindowBootLink final : public loader::BootLink {
 public:
  explicit WindowBootLink(dsplink::SerialLink& link) : link_(link), ticks_(link.Driver().clock()) {}

  void SetBaud(std::uint16_t rate) override { link_.SetBaud(rate); }
  void SetLines(bool asserted) override { link_.SetLines(asserted); }
  bool SendByte(std::uint8_t b) override;
  bool BreakArrived() override;
  bool ByteWaiting() override;
  void DiscardInput() override;
  std::uint16_t Ticks() override { return ticks_.Ticks(); }
  void Idle() override;

 private:
  dsplink::SerialLink& link_;
  platform::TickClock ticks_;
};

}  // namespace shell
