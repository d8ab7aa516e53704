/*
 * Runs one port of a CommDriver, from opening it to handling its notifications. Open comes first;
 * StartStream then sets the stream rate and turns notifications on, after which WMCommNotify feeds
 * received bytes to the decoder and lets the command queue send. The steps share commId_, negative
 * while no port is open, and commDcb_, the line settings last asked for.
 */
#include "serial_link.h"

#include <limits>

#include "port_name.h"

namespace dsplink {

SerialLink::SerialLink(CommDriver& driver, int receiveQueue)
    : receiveQueue_(receiveQueue), queue_(driver, commId_), driver_(driver) {}

void SerialLink::OpenPortName() {
  const int id = driver_.OpenComm(portName_, receiveQueue_, kQueueSize);
  // Narrowing could turn a very low code into a valid identifier: -65536 would become 0.
  commId_ = static_cast<std::int16_t>(id < std::numeric_limits<std::int16_t>::min() ? -1 : id);
  commDcb_.Id = static_cast<std::uint8_t>(commId_ & 0xFF);
}

std::string SerialLink::WithReason(const std::string& message) const {
  const std::string reason = driver_.LastError();
  return reason.empty() ? message : message + "\n" + reason;
}

std::optional<std::string> SerialLink::Open() {
  driver_.BuildCommDCB(kInitialLineSettings, commDcb_);
  OpenPortName();
  if (commId_ < 0) return WithReason("Unable to open COM port " + PrintablePortName(portName_));
  return std::nullopt;
}

void SerialLink::StartStream() {
  if (commId_ < 0) return;
  SetBaud(kStreamRate);
  EnableNotifications();
}

std::optional<std::string> SerialLink::Reopen() {
  // The old port is silenced, emptied and closed first, because OpenPortName overwrites commId_.
  DisableNotifications();
  driver_.FlushComm(commId_, 1);
  driver_.FlushComm(commId_, 0);
  driver_.CloseComm(commId_);
  OpenPortName();
  if (commId_ < 0) return WithReason("Unable to open " + PrintablePortName(portName_));
  // Resume decoding on the new port without waiting for a reboot or a restart.
  if (sink_) StartStream();
  return std::nullopt;
}

void SerialLink::Close(const std::function<void()>& resetBoard) {
  // Runs while the port is still open, so the callback can use it.
  if (resetBoard) resetBoard();
  DisableNotifications();
  driver_.CloseComm(commId_);
  // Later commands must not reach a port that someone else may open under the same id.
  commId_ = -1;
}

void SerialLink::HoldCommands(bool held) {
  queue_.Hold(held);
  // Also drops bytes already handed to the driver, which holding queue_ does not reach.
  if (held && commId_ >= 0) driver_.FlushComm(commId_, 0);
}

void SerialLink::EnableNotifications() {
  driver_.EnableCommNotification(commId_, sink_, kNotifyMark, kNotifyMark);
}

void SerialLink::DisableNotifications() {
  driver_.EnableCommNotification(commId_, {}, 0, 0);
}

void SerialLink::SetBaud(std::uint16_t rate) {
  commDcb_.BaudRate = rate;
  driver_.SetCommState(commDcb_);
}

void SerialLink::SetLines(bool asserted) {
  commDcb_.Flags = asserted ? kDcbLinesAsserted : kDcbLinesLow;
  driver_.SetCommState(commDcb_);
}

void SerialLink::WMCommNotify(std::uint16_t flags) {
  // GetCommError clears the pending flags; otherwise ReadComm would return a negative count and
  // ReceiveSamples would decode nothing.
  if ((driver_.GetCommError(commId_, nullptr) & CE_RXOVER) != 0) driver_.FlushComm(commId_, 1);
  if ((flags & CN_RECEIVE) != 0) stream_.ReceiveSamples(driver_, commId_);
  if ((flags & CN_TRANSMIT) != 0) queue_.FlushQueue();
}

}  // namespace dsplink
