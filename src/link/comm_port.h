#pragma once
// The comm driver: the contract of the Windows serial communications functions over a
// platform::SerialDevice. Each open port has 256-byte receive and transmit queues, pending
// error flags, and notifications at the 16-byte marks. Nothing here blocks and nothing
// here shows anything; an event loop (QtCommPump) or a test calls Service() to move bytes
// between the device and the queues, and the notification sink decides how the
// notification reaches the window (the program posts it as a queued event).

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "clock.h"
#include "device_factory.h"
#include "serial_device.h"

namespace dsplink {

constexpr int kQueueSize = 256;

// Error flags returned by GetCommError.
constexpr std::uint16_t CE_RXOVER = 0x0001;  // receive queue overflowed
constexpr std::uint16_t CE_BREAK = 0x0010;   // a break was received

// Notification flags.
constexpr std::uint16_t CN_RECEIVE = 0x0001;   // at least the threshold of bytes wait
constexpr std::uint16_t CN_TRANSMIT = 0x0002;  // fewer than the threshold remain to send

// Negative OpenComm results.
constexpr int IE_BADID = -1;      // no such port name
constexpr int IE_OPEN = -2;       // already open
constexpr int IE_NOPEN = -3;      // the identifier names no open port
constexpr int IE_MEMORY = -4;     // queue sizes that cannot be had
constexpr int IE_DEFAULT = -5;    // line settings the port cannot take
constexpr int IE_HARDWARE = -10;  // the device could not be opened
constexpr int IE_BYTESIZE = -11;  // other than 8 data bits, no parity, 1 stop bit
constexpr int IE_BAUDRATE = -12;  // a bit rate the device refuses

// Flag words of the DCB used by the board loader.
constexpr std::uint16_t kDcbLinesAsserted = 1;  // fBinary: RTS and DTR asserted
constexpr std::uint16_t kDcbLinesLow = 131;     // fBinary + fRtsDisable + fDtrDisable
// The device moves RTS and DTR together, so either disable bit holds both low.
constexpr std::uint16_t kDcbRtsDisable = 0x02;
constexpr std::uint16_t kDcbDtrDisable = 0x80;

struct ComStat {
  std::uint8_t status = 0;
  std::uint16_t cbInQue = 0;   // bytes waiting in the receive queue
  std::uint16_t cbOutQue = 0;  // bytes waiting in the transmit queue
};

struct Dcb {
  std::uint8_t Id = 0;
  std::uint16_t BaudRate = 0;  // [bit/s]
  std::uint8_t ByteSize = 8;
  std::uint8_t Parity = 0;    // 0 = none
  std::uint8_t StopBits = 0;  // 0 = one stop bit
  std::uint16_t Flags = 0;    // bit 0 fBinary; kDcbLinesLow drops RTS and DTR
};

// Receives WM_COMMNOTIFY: the port identifier and the notification flags.
using NotifySink = std::function<void(int id, std::uint16_t flags)>;

// The device a port name stands for (nullopt: none), for a driver whose ports are given by
// value rather than by the program's port map.
using PortMap = std::function<std::optional<std::string>(const std::string& portName)>;

class CommDriver {
 public:
  // appDir is where the port map (tirnak.ini, section [ports]) is looked for.
  CommDriver(platform::DeviceFactory& devices, std::string appDir);
  // Ports resolved by `ports` alone: no environment, no settings file.
  CommDriver(platform::DeviceFactory& devices, PortMap ports);
  ~CommDriver();
  CommDriver(const CommDriver&) = delete;
  CommDriver& operator=(const CommDriver&) = delete;

  // "COM1 1200,n,8,1" and the like: fills rate, byte size, parity and stop bits.
  // Returns 0, or -1 for a text it cannot read.
  int BuildCommDCB(const std::string& text, Dcb& dcb) const;
  // Opens COM1..COM4 (as resolved by platform::ResolvePort) with queues of the given sizes
  // (kQueueSize is what the program asks for). Returns the identifier (>= 0) or a negative
  // IE_ code; the reason is in LastError().
  int OpenComm(const std::string& portName, int rxQueueSize, int txQueueSize);
  // Returns 0, or a negative value for an identifier that is not open.
  int CloseComm(int id);
  // Applies rate and the RTS/DTR flags of dcb to the port dcb.Id. 0, or negative.
  int SetCommState(const Dcb& dcb);
  // Returns the pending error flags and clears them; fills stat when given.
  std::uint16_t GetCommError(int id, ComStat* stat);
  // Takes up to n bytes from the receive queue. Returns the count, or a negative count
  // when an error is pending (the bytes read with it are then counted as negative).
  int ReadComm(int id, std::uint8_t* buffer, int n);
  // Queues up to n bytes for sending; returns how many were queued, or a negative value
  // (IE_HARDWARE once the port's device has hung up: nothing sent would arrive).
  int WriteComm(int id, const std::uint8_t* buffer, int n);
  // queue 0 discards the transmit queue, 1 the receive queue. 0, or negative.
  int FlushComm(int id, int queue);
  // Starts notifications to sink with the two thresholds; an empty sink (or thresholds
  // 0, 0) stops them.
  bool EnableCommNotification(int id, NotifySink sink, int rxThreshold, int txThreshold);

  // Moves bytes: device input into the receive queue (bytes beyond its size are dropped
  // and raise CE_RXOVER), the transmit queue into the device as fast as it takes them,
  // breaks into CE_BREAK, and calls the sink when a threshold is crossed.
  void Service();
  // For an event loop: the descriptor to watch (-1 if none), and the time at which
  // Service() should run next (a simulated device's next byte, or output still draining).
  int PollDescriptor() const;
  std::optional<platform::Micros> NextServiceTime();
  // Waits (without spinning) until input may be there or timeout [µs] passed, then Service().
  void WaitForEvent(platform::Micros timeout);
  // True while a port's transmit queue holds bytes its device has not taken yet.
  bool OutputPending() const;
  // True once after the device of an open port hung up; the port then stays open but dead.
  bool TakeHangUp(int id);
  // True while the open port `id` is dead (its device hung up), whether told yet or not.
  bool PortDead(int id);
  // The device string the open port `id` was mapped to ("/dev/ttyUSB0", "sim"); empty when
  // it is not open.
  std::string DeviceName(int id);

  // Called when the driver has work for Service() or its descriptor changed (a write
  // queued, a port opened or closed, notifications switched). Never called from inside
  // Service(); the hook should only schedule a Service(), not run it.
  void SetWakeHook(std::function<void()> hook) { wakeHook_ = std::move(hook); }

  std::string LastError() const;
  platform::Clock& clock() const;

 private:
  struct Port;
  Port* Find(int id);
  // Hands every byte of the port's queue to its device, waiting while the device is full.
  void SendQueued(Port& port);
  platform::DeviceFactory& devices_;
  std::string appDir_;
  PortMap portMap_;
  void Wake();
  std::unique_ptr<Port> ports_[4];
  std::string lastError_;
  std::function<void()> wakeHook_;
};

}  // namespace dsplink
