#pragma once
// The program's end of the link: the port's identity and line settings, the transmit ring
// and the sample stream, with the open, reopen and close sequences and the handler of the
// driver's notification. The window calls these and shows the texts they return.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "comm_port.h"
#include "dsp_commands.h"
#include "sample_stream.h"
#include "transmit_queue.h"

namespace dsplink {

constexpr int kNotifyMark = 16;               // [bytes] both notification thresholds
constexpr char kInitialLineSettings[] = "COM1 1200,n,8,1";
constexpr std::size_t kPortNameLength = 4;  // [characters] at most

class SerialLink {
 public:
  // receiveQueue: the bytes the driver holds for us between two reads (the program's own
  // kQueueSize; a station that may be held up for a while gives more).
  explicit SerialLink(CommDriver& driver, int receiveQueue = kQueueSize);
  SerialLink(const SerialLink&) = delete;
  SerialLink& operator=(const SerialLink&) = delete;

  // A name longer than four characters is cut to four.
  void SetPortName(const std::string& name) { portName_ = name.substr(0, kPortNameLength); }
  // Where notifications go once enabled (the program's pump makes it: a queued call of
  // WMCommNotify on the window's thread).
  void SetNotifySink(NotifySink sink) { sink_ = std::move(sink); }

  // Start-up: builds CommDCB and opens PortName. The text to show when the port did not
  // open: "Unable to open COM port " + the name (unprintable bytes escaped), and on a second
  // line why (the device the name maps to and the system's reason, or that nothing maps it).
  std::optional<std::string> Open();
  // After the optional boot, once the port is open: the stream rate and notifications.
  void StartStream();
  // The Setup dialog changed PortName. Closes the old port, opens the new one and, when it
  // opened and a sink is set, resumes the stream on it. The text to show when the new port
  // did not open ("Unable to open " + the name, and why on a second line).
  std::optional<std::string> Reopen();
  // Shutdown: resetBoard (the loader's board reset, may be empty), then notifications off,
  // then the port closed.
  void Close(const std::function<void()>& resetBoard);

  void EnableNotifications();
  void DisableNotifications();
  // Sets CommDCB's bit rate and applies CommDCB; the result is not looked at.
  void SetBaud(std::uint16_t rate);
  // RTS and DTR through CommDCB's flag word, as the board loader drives them.
  void SetLines(bool asserted);
  // WM_COMMNOTIFY: clears line errors (discarding an overflowed receive queue), decodes on
  // CN_RECEIVE, then drains the transmit ring on CN_TRANSMIT.
  void WMCommNotify(std::uint16_t flags);

  void QueueByte(std::uint8_t b) { queue_.QueueByte(b); }
  // For the length of a boot: command bytes are held back (see TransmitQueue::Hold), and
  // those still waiting in the driver's transmit queue are discarded, so that nothing but
  // the loader's bytes reaches the line after its reset.
  void HoldCommands(bool held);
  bool IsOpen() const { return commId_ >= 0; }
  // The driver's reason for the last failed open.
  std::string LastError() const { return driver_.LastError(); }
  // A log write that failed since the last call (logging has then stopped), once.
  std::optional<std::string> TakeLogError() { return stream_.Log().TakeError(); }
  CommDriver& Driver() const { return driver_; }

  const std::string& PortName() const { return portName_; }  // at most four characters
  std::int16_t CommId() const { return commId_; }              // negative: no port open
  const Dcb& CommDCB() const { return commDcb_; }
  TransmitQueue& Queue() { return queue_; }
  const TransmitQueue& Queue() const { return queue_; }
  SampleStream& Stream() { return stream_; }
  const SampleStream& Stream() const { return stream_; }

 private:
  std::string portName_ = "COM1";
  std::int16_t commId_ = -1;
  int receiveQueue_;
  Dcb commDcb_;
  TransmitQueue queue_;
  SampleStream stream_;

  void OpenPortName();
  // message, then the driver's reason for the failed open on a line of its own.
  std::string WithReason(const std::string& message) const;
  CommDriver& driver_;
  NotifySink sink_;
};

}  // namespace dsplink
