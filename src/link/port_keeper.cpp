/*
 * Turns a hang-up reported by the driver into one message and spaced attempts to reopen the port.
 */
#include "port_keeper.h"

namespace dsplink {

std::optional<std::string> PortKeeper::TakeHangUp() {
  if (!link_.IsOpen() || !link_.Driver().TakeHangUp(link_.CommId())) return std::nullopt;
  const std::string device = link_.Driver().DeviceName(link_.CommId());
  lost_ = true;
  ticksSinceTry_ = 0;
  return "COM port " + link_.PortName() + " lost: its device" +
         (device.empty() ? std::string() : " (" + device + ")") +
         " hung up\nIt is opened again by itself when it is back.";
}

void PortKeeper::MarkLost() {
  if (link_.IsOpen()) link_.Driver().TakeHangUp(link_.CommId());
  lost_ = true;
  ticksSinceTry_ = 0;
}

bool PortKeeper::Tick() {
  // The first call after a loss only counts and the second tries; the error text of a failed try
  // is dropped here.
  if (!lost_ || ++ticksSinceTry_ < kReopenTicks) return false;
  ticksSinceTry_ = 0;
  return !ReopenNow();
}

std::optional<std::string> PortKeeper::ReopenNow() {
  auto error = link_.Reopen();
  if (!error) lost_ = false;
  return error;
}

}  // namespace dsplink
