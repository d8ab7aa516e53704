#include "serial_link.h"

#include <limits>

#include "port_name.h"

namespace dsplink {

SerialLink::SerialLink(CommDriver& driver) : Queue(driver, CommId), driver_(driver) {}

void SerialLink::OpenPortName() {
  const int id = driver_.OpenComm(PortName, kQueueSize, kQueueSize);
  CommId = static_cast<std::int16_t>(id < std::numeric_limits<std::int16_t>::min() ? -1 : id);
  CommDCB.Id = static_cast<std::uint8_t>(CommId & 0xFF);
}

std::string SerialLink::WithReason(const std::string& message) const {
  const std::string reason = driver_.LastError();
  return reason.empty() ? message : message + "\n" + reason;
}

std::optional<std::string> SerialLink::Open() {
  driver_.BuildCommDCB(kInitialLineSettings, CommDCB);
  OpenPortName();
  if (CommId < 0) return WithReason("Unable to open COM port " + PrintablePortName(PortName));
  return std::nullopt;
}

void SerialLink::StartStream() {
  if (CommId < 0) return;
  SetBaud(kStreamRate);
  EnableNotifications();
}

std::optional<std::string> SerialLink::Reopen() {
  DisableNotifications();
  driver_.FlushComm(CommId, 1);
  driver_.FlushComm(CommId, 0);
  driver_.CloseComm(CommId);
  OpenPortName();
  if (CommId < 0) return WithReason("Unable to open " + PrintablePortName(PortName));
  // Resume decoding on the new port without waiting for a reboot or a restart.
  if (sink_) StartStream();
  return std::nullopt;
}

void SerialLink::Close(const std::function<void()>& resetBoard) {
  if (resetBoard) resetBoard();
  DisableNotifications();
  driver_.CloseComm(CommId);
  // Later commands must not reach a port that someone else may open under the same id.
  CommId = -1;
}

void SerialLink::HoldCommands(bool held) {
  Queue.Hold(held);
  if (held && CommId >= 0) driver_.FlushComm(CommId, 0);
}

void SerialLink::EnableNotifications() {
  driver_.EnableCommNotification(CommId, sink_, kNotifyMark, kNotifyMark);
}

void SerialLink::DisableNotifications() {
  driver_.EnableCommNotification(CommId, {}, 0, 0);
}

void SerialLink::SetBaud(std::uint16_t rate) {
  CommDCB.BaudRate = rate;
  driver_.SetCommState(CommDCB);
}

void SerialLink::SetLines(bool asserted) {
  CommDCB.Flags = asserted ? kDcbLinesAsserted : kDcbLinesLow;
  driver_.SetCommState(CommDCB);
}

void SerialLink::WMCommNotify(std::uint16_t flags) {
  if ((driver_.GetCommError(CommId, nullptr) & CE_RXOVER) != 0) driver_.FlushComm(CommId, 1);
  if ((flags & CN_RECEIVE) != 0) Stream.ReceiveSamples(driver_, CommId);
  if ((flags & CN_TRANSMIT) != 0) Queue.FlushQueue();
}

}  // namespace dsplink
