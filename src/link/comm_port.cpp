/*
 * Keeps up to four named serial ports, each with a receive and a transmit queue between the caller
 * and a device. WriteComm only fills the transmit queue and ReadComm only empties the receive
 * queue; Service moves bytes between the queues and the devices, then notifies the sinks.
 * Something must therefore keep calling Service, either through WaitForEvent or at the times
 * NextServiceTime gives. Flags in each port hold a notification back until the caller has reacted
 * to the last one. A rate change is the exception to the queueing: it sends the waiting bytes
 * itself and may block.
 */
#include "comm_port.h"

#include <algorithm>
#include <cctype>
#include <exception>
#include <string_view>
#include <utility>
#include <vector>

#include "byte_ring.h"
#include "port_name.h"

namespace dsplink {
namespace {

constexpr int kPortCount = 4;
// GetCommError reports both queue counts in 16 bits, so a larger queue could make them wrap.
constexpr int kMaxQueueSize = 65535;
// Reads per Service(): enough to drain a flooding device well past a full queue, few
// enough that a writer faster than us cannot hold Service() for ever.
constexpr int kMaxReadsPerService = 16;
constexpr int kPaceBytes = 8;  // output re-checked about every this many bytes' line time
constexpr platform::Micros kMinPace = 1000;       // [µs]
constexpr platform::Micros kMaxPace = 50000;      // [µs]
constexpr platform::Micros kDefaultPace = 10000;  // [µs] when the rate is unknown
// Longest wait for a device that stops taking bytes before a rate change [µs], beyond the
// line time of the queued bytes.
constexpr platform::Micros kMaxSendWait = 100'000;

// Time between looks at a device's output [µs] at a rate [bit/s].
platform::Micros Pace(std::uint32_t rate) {
  // Ten bits go on the line per byte: at 9600 bit/s, 8 bytes give 80,000,000 / 9600 = 8333 µs. At
  // 300 bit/s the result is cut to 50000 µs, and at 115200 bit/s it is raised to 1000 µs.
  return rate == 0 ? kDefaultPace
                   : std::clamp<platform::Micros>(
                         kPaceBytes * 10 * platform::kMicrosPerSecond / rate, kMinPace, kMaxPace);
}

char Upper(char c) {
  return static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
}

// 0..3 for "COM1".."COM4" in any case, -1 otherwise.
int PortIndex(std::string_view name) {
  if (name.size() != 4 || Upper(name[0]) != 'C' || Upper(name[1]) != 'O' || Upper(name[2]) != 'M')
    return -1;
  const int n = name[3] - '1';
  return n >= 0 && n < kPortCount ? n : -1;
}

std::string_view Trim(std::string_view s) {
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.front()))) s.remove_prefix(1);
  while (!s.empty() && std::isspace(static_cast<unsigned char>(s.back()))) s.remove_suffix(1);
  return s;
}

// Accepts digits only, so a sign or an empty field fails. The limit of nine digits keeps the sum
// within 32 bits before it is compared with max. value may have been changed even when the result
// is false.
bool ParseUnsigned(std::string_view s, unsigned long max, unsigned long& value) {
  s = Trim(s);
  if (s.empty() || s.size() > 9) return false;
  value = 0;
  for (char c : s) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  return value <= max;
}

// Empty fields are kept, so "9600,,8,1" still gives four parts and the caller can refuse the empty
// one. The last part has no comma after it and ends the loop.
std::vector<std::string_view> SplitCommas(std::string_view s) {
  std::vector<std::string_view> parts;
  for (;;) {
    const auto comma = s.find(',');
    parts.push_back(Trim(s.substr(0, comma)));
    if (comma == std::string_view::npos) return parts;
    s.remove_prefix(comma + 1);
  }
}

}  // namespace

struct CommDriver::Port {
  Port(std::unique_ptr<platform::SerialDevice> d, std::size_t rxSize, std::size_t txSize)
      : device(std::move(d)), rx(rxSize), tx(txSize) {}

  // Bytes not yet on the line, as the driver reports them: its queue and the device's.
  std::size_t OutputWaiting() {
    // The device may hold bytes beyond the driver's queue, so the sum is capped at the queue's
    // size: with a queue of 100, 60 queued and 70 in the device count as 100.
    return std::min(tx.Size() + device->OutputPending(), tx.Capacity());
  }
  bool Notifying() const { return static_cast<bool>(sink); }

  std::unique_ptr<platform::SerialDevice> device;
  ByteRing rx;
  ByteRing tx;
  // CE_ bits gather here until GetCommError hands them over and clears them; meanwhile ReadComm
  // returns its counts negated.
  std::uint16_t errors = 0;
  NotifySink sink;
  int rxThreshold = 0;
  int txThreshold = 0;
  // One notification per condition until the window has acted on it.
  bool rxPosted = false;    // CN_RECEIVE sent, no ReadComm since
  bool txPosted = false;    // CN_TRANSMIT sent, no WriteComm since
  bool txArmed = false;     // output was at or above the mark, or a write did not fit
  bool deviceFull = false;  // the device took less than it was offered
  // Latched by Service and cleared by TakeHangUp, so that one hang-up is told once.
  bool hangUpPending = false;
  std::string deviceName;  // what the port name mapped to
};

CommDriver::CommDriver(platform::DeviceFactory& devices, std::string appDir)
    : devices_(devices), appDir_(std::move(appDir)) {}

CommDriver::CommDriver(platform::DeviceFactory& devices, PortMap ports)
    : devices_(devices), portMap_(std::move(ports)) {}

CommDriver::~CommDriver() {
  for (auto& port : ports_)
    if (port) port->device->Close();
}

CommDriver::Port* CommDriver::Find(int id) {
  return id >= 0 && id < kPortCount ? ports_[id].get() : nullptr;
}

void CommDriver::Wake() {
  if (wakeHook_) wakeHook_();
}

// Reads texts such as "COM1:9600,n,8,1", which gives Id 0, BaudRate 9600, Parity 0, ByteSize 8 and
// StopBits 0. The fields of dcb are written only after every part has passed, so a refused text
// leaves dcb as it was. Flags is not touched.
int CommDriver::BuildCommDCB(const std::string& text, Dcb& dcb) const {
  std::string_view s = Trim(text);
  const auto sep = s.find_first_of(" :");
  if (sep == std::string_view::npos) return -1;
  const int index = PortIndex(s.substr(0, sep));
  if (index < 0) return -1;
  s.remove_prefix(sep + 1);
  // In "COM1 :9600,n,8,1" the space was taken as the separator, so the colon is still in front of
  // the rate.
  if (!s.empty() && s.front() == ':') s.remove_prefix(1);

  const auto parts = SplitCommas(s);
  if (parts.size() != 4 || parts[1].size() != 1) return -1;
  unsigned long rate = 0;
  unsigned long bits = 0;
  if (!ParseUnsigned(parts[0], 65535, rate) || rate == 0) return -1;
  if (!ParseUnsigned(parts[2], 8, bits) || bits < 5) return -1;
  static constexpr std::string_view kParities = "noems";  // 0 none .. 4 space
  const auto parity = kParities.find(static_cast<char>(std::tolower(parts[1][0])));
  if (parity == std::string_view::npos) return -1;
  std::uint8_t stopBits = 0;
  if (parts[3] == "1")
    stopBits = 0;
  else if (parts[3] == "1.5")
    stopBits = 1;
  else if (parts[3] == "2")
    stopBits = 2;
  else
    return -1;

  dcb.Id = static_cast<std::uint8_t>(index);
  dcb.BaudRate = static_cast<std::uint16_t>(rate);
  dcb.ByteSize = static_cast<std::uint8_t>(bits);
  dcb.Parity = static_cast<std::uint8_t>(parity);
  dcb.StopBits = stopBits;
  return 0;
}

// Returns the port's id, 0 to 3, or an IE_ code with the reason in LastError. Name, double opening
// and queue sizes are checked before the device is opened, so a refused call leaves an open port
// undisturbed.
int CommDriver::OpenComm(const std::string& portName, int rxQueueSize, int txQueueSize) {
  const int id = PortIndex(portName);
  if (id < 0) {
    if (portName.empty()) {
      lastError_ = "no port is chosen (Setup, or comport in tirnak.ini)";
    } else {
      // Built in steps: GCC 12 at -O3 warns falsely (-Wrestrict) at "text" + std::string.
      lastError_ = '"';
      lastError_ += PrintablePortName(portName);
      lastError_ += "\" is not a port name (COM1 to COM4)";
    }
    return IE_BADID;
  }
  if (ports_[id]) {
    lastError_ = portName + " is already open";
    return IE_OPEN;
  }
  if (rxQueueSize <= 0 || txQueueSize <= 0 || rxQueueSize > kMaxQueueSize ||
      txQueueSize > kMaxQueueSize) {
    lastError_ = "queue sizes must be 1 to 65535 bytes";
    return IE_MEMORY;
  }
  std::string error;
  std::string deviceName;
  std::unique_ptr<platform::SerialDevice> device;
  // Both the port map and the factory may throw; either way device stays null and the failure
  // leaves as an error text and IE_HARDWARE.
  try {
    if (portMap_) {
      const std::optional<std::string> mapped = portMap_(portName);
      device = devices_.OpenMapped(portName, mapped, error);
      deviceName = mapped.value_or("");
    } else {
      device = devices_.OpenPort(portName, appDir_, error, &deviceName);
    }
  } catch (const std::exception& e) {
    error = e.what();
  } catch (...) {
    error = "the device could not be opened";
  }
  if (!device) {
    lastError_ = error.empty() ? portName + ": the device could not be opened" : error;
    return IE_HARDWARE;
  }
  ports_[id] = std::make_unique<Port>(std::move(device), static_cast<std::size_t>(rxQueueSize),
                                      static_cast<std::size_t>(txQueueSize));
  ports_[id]->deviceName = deviceName;
  lastError_.clear();
  Wake();
  return id;
}

// Bytes still in either queue are lost with the port; nothing is sent first. The id is free for
// OpenComm afterwards.
int CommDriver::CloseComm(int id) {
  Port* port = Find(id);
  if (!port) return IE_NOPEN;
  port->device->Close();
  ports_[id].reset();
  Wake();
  return 0;
}

int CommDriver::SetCommState(const Dcb& dcb) {
  Port* port = Find(dcb.Id);
  if (!port) return IE_NOPEN;
  // Only 8 data bits, no parity and 1 stop bit are accepted, though BuildCommDCB parses other
  // formats. The check comes before any change to the device.
  if (dcb.ByteSize != 8 || dcb.Parity != 0 || dcb.StopBits != 0) return IE_BYTESIZE;
  int result = 0;
  // Queued bytes were meant for the old rate: the device sends them, and waits until they are
  // out, before it changes its rate.
  if (dcb.BaudRate != 0 && port->device->LineRate() != dcb.BaudRate) SendQueued(*port);
  // A rate error is kept in result instead of returned at once, so the modem lines are still set
  // below.
  if (dcb.BaudRate == 0 ||
      (port->device->LineRate() != dcb.BaudRate && !port->device->SetLineRate(dcb.BaudRate)))
    result = IE_BAUDRATE;
  // A port without modem lines (a pseudo-terminal) refuses this; the rest still works.
  port->device->SetDtrRts((dcb.Flags & (kDcbRtsDisable | kDcbDtrDisable)) == 0);
  Wake();
  return result;
}

// Blocks the caller until the queue is empty or the limit has passed. At 9600 bit/s a byte takes
// 1041 µs, so 100 queued bytes get at most about 100,000 + 2 * 1041 * 100 = 308,200 µs.
void CommDriver::SendQueued(Port& port) {
  platform::Clock& c = clock();
  const std::uint32_t rate = port.device->LineRate();
  const platform::Micros frame = rate == 0 ? kDefaultPace : 10 * platform::kMicrosPerSecond / rate;
  const platform::Micros limit =
      c.Now() + kMaxSendWait + 2 * frame * static_cast<platform::Micros>(port.tx.Size());
  while (!port.tx.Empty()) {
    const auto [front, length] = port.tx.Front();
    const std::size_t taken = std::min(port.device->Write(front, length), length);
    port.tx.Drop(taken);
    // The whole piece was taken: go on at once, since a queue that wraps round its buffer has a
    // second piece.
    if (taken == length) continue;
    if (c.Now() >= limit) break;
    c.SleepUntil(c.Now() + Pace(rate));
  }
  // Bytes left after the time limit stay queued; the flag makes NextServiceTime offer them again
  // after a pace, not immediately.
  port.deviceFull = !port.tx.Empty();
}

std::uint16_t CommDriver::GetCommError(int id, ComStat* stat) {
  Port* port = Find(id);
  if (stat) *stat = ComStat{};
  if (!port) return 0;
  if (stat) {
    stat->cbInQue = static_cast<std::uint16_t>(port->rx.Size());
    stat->cbOutQue = static_cast<std::uint16_t>(port->OutputWaiting());
  }
  // Reading the errors clears them, which also makes ReadComm's counts positive again.
  return std::exchange(port->errors, std::uint16_t{0});
}

int CommDriver::ReadComm(int id, std::uint8_t* buffer, int n) {
  Port* port = Find(id);
  if (!port) return IE_NOPEN;
  if (n <= 0 || !buffer) return 0;
  const int got = static_cast<int>(port->rx.Pop(buffer, static_cast<std::size_t>(n)));
  port->rxPosted = false;
  // The bytes have been taken out of the queue even when the count is negative: 12 bytes read with
  // an error pending give -12. With nothing read the result is 0 in both cases.
  return port->errors != 0 ? -got : got;
}

int CommDriver::WriteComm(int id, const std::uint8_t* buffer, int n) {
  Port* port = Find(id);
  if (!port) return IE_NOPEN;
  if (n < 0 || (n > 0 && !buffer)) return IE_DEFAULT;
  if (port->device->HungUp()) return IE_HARDWARE;
  const std::size_t taken = port->tx.Push(buffer, static_cast<std::size_t>(n));
  port->txPosted = false;
  // Arming makes Service send CN_TRANSMIT once the output has dropped below the mark: with a mark
  // of 64, 70 waiting bytes arm it and 63 release it. Without arming, a queue that never filled
  // would bring needless notifications.
  if (taken < static_cast<std::size_t>(n) ||
      (port->txThreshold > 0 && port->OutputWaiting() >= std::size_t(port->txThreshold)))
    port->txArmed = true;
  if (taken > 0) port->deviceFull = false;  // worth offering the device again at once
  Wake();
  return static_cast<int>(taken);
}

// Queue 0 is transmit and 1 is receive; the device's own buffer is discarded along with the
// driver's.
int CommDriver::FlushComm(int id, int queue) {
  Port* port = Find(id);
  if (!port) return IE_NOPEN;
  if (queue == 0) {
    port->tx.Clear();
    port->device->DiscardOutput();
    port->deviceFull = false;
  } else if (queue == 1) {
    port->rx.Clear();
    port->device->DiscardInput();
    // The bytes a sent CN_RECEIVE spoke of are gone; if the flag stayed set, new input would bring
    // no notification until the next ReadComm.
    port->rxPosted = false;
  } else {
    return IE_DEFAULT;
  }
  Wake();
  return 0;
}

bool CommDriver::EnableCommNotification(int id, NotifySink sink, int rxThreshold, int txThreshold) {
  Port* port = Find(id);
  if (!port) return false;
  // A missing sink, or two marks of 0 or less, turns notifications off. One positive mark is
  // enough to keep them, for that direction alone.
  const bool stop = !sink || (rxThreshold <= 0 && txThreshold <= 0);
  port->sink = stop ? NotifySink{} : std::move(sink);
  port->rxThreshold = stop ? 0 : rxThreshold;
  port->txThreshold = stop ? 0 : txThreshold;
  port->rxPosted = false;
  port->txPosted = false;
  // With the output already below the mark no CN_TRANSMIT follows at once; the output must first
  // reach the mark or a write must fail to fit.
  port->txArmed = port->txThreshold > 0 && port->OutputWaiting() >= std::size_t(port->txThreshold);
  Wake();
  return true;
}

void CommDriver::Service() {
  struct Due {
    NotifySink sink;
    int id;
    std::uint16_t flags;
  };
  std::vector<Due> due;
  for (int id = 0; id < kPortCount; ++id) {
    Port* port = ports_[id].get();
    if (!port) continue;
    platform::SerialDevice& device = *port->device;

    std::uint8_t buffer[kQueueSize];
    for (int i = 0; i < kMaxReadsPerService; ++i) {
      const std::size_t n = device.Read(buffer, sizeof buffer);
      if (n == 0) break;
      // When the queue is full the newest bytes are dropped and the older ones kept; the caller
      // learns of the gap through CE_RXOVER.
      if (port->rx.Push(buffer, n) < n) port->errors |= CE_RXOVER;
      if (n < sizeof buffer) break;
    }
    if (device.TakeBreak()) port->errors |= CE_BREAK;

    while (!port->tx.Empty()) {
      const auto [front, length] = port->tx.Front();
      const std::size_t taken = std::min(device.Write(front, length), length);
      port->tx.Drop(taken);
      port->deviceFull = taken < length;
      if (port->deviceFull) break;
    }
    if (device.TakeHangUp()) port->hangUpPending = true;
    // A dead device takes nothing, however long the queue waits.
    if (device.HungUp()) {
      // Otherwise OutputPending would stay true and NextServiceTime would keep asking for service
      // that can achieve nothing.
      port->tx.Clear();
      port->deviceFull = false;
    }

    if (!port->Notifying()) continue;
    std::uint16_t flags = 0;
    if (port->rxThreshold > 0 && !port->rxPosted &&
        port->rx.Size() >= std::size_t(port->rxThreshold)) {
      flags |= CN_RECEIVE;
      port->rxPosted = true;
    }
    if (port->txThreshold > 0) {
      if (port->OutputWaiting() >= std::size_t(port->txThreshold)) {
        port->txArmed = true;
      } else if (port->txArmed && !port->txPosted) {
        flags |= CN_TRANSMIT;
        port->txPosted = true;
        port->txArmed = false;
      }
    }
    // The sink is copied, so a callback may close its port or replace its sink without destroying
    // the function that is running.
    if (flags != 0) due.push_back({port->sink, id, flags});
  }
  // After all the work, so that a sink that calls back into the driver sees a settled state.
  for (const Due& d : due) d.sink(d.id, d.flags);
}

int CommDriver::PollDescriptor() const {
  for (const auto& port : ports_) {
    if (!port) continue;
    const int fd = port->device->PollDescriptor();
    if (fd >= 0) return fd;
  }
  return -1;
}

// Gives the earliest time at which any port needs Service, or nothing when no port has a reason.
// Work that can be done now counts as now; output the device has yet to take or send is looked at
// again after one pace, 8333 µs at 9600 bit/s.
std::optional<platform::Micros> CommDriver::NextServiceTime() {
  const platform::Micros now = clock().Now();
  std::optional<platform::Micros> next;
  const auto consider = [&next](platform::Micros t) {
    if (!next || t < *next) next = t;
  };
  for (const auto& port : ports_) {
    if (!port) continue;
    platform::SerialDevice& device = *port->device;
    if (auto t = device.NextEventTime()) consider(*t);

    const platform::Micros pace = Pace(device.LineRate());
    if (!port->tx.Empty()) consider(port->deviceFull ? now + pace : now);
    if (!port->Notifying()) continue;
    if (port->rxThreshold > 0 && !port->rxPosted &&
        port->rx.Size() >= std::size_t(port->rxThreshold))
      consider(now);
    if (port->txThreshold > 0 && port->txArmed && !port->txPosted)
      consider(port->OutputWaiting() < std::size_t(port->txThreshold) ? now : now + pace);
  }
  return next;
}

void CommDriver::WaitForEvent(platform::Micros timeout) {
  platform::Clock& c = clock();
  const platform::Micros now = c.Now();
  platform::Micros deadline = now + std::max<platform::Micros>(timeout, 0);
  // A service time already past is raised to now, so the wait below is never negative.
  if (auto t = NextServiceTime()) deadline = std::min(deadline, std::max(*t, now));

  // Only the first live port is waited on. Input on another port is picked up by the Service call
  // at the end, by the deadline at the latest.
  platform::SerialDevice* live = nullptr;
  for (const auto& port : ports_)
    if (port && !live && port->device->IsOpen() && !port->device->HungUp())
      live = port->device.get();
  // A dead or absent device cannot bring input: sleep rather than spin.
  if (live)
    live->WaitForInput(deadline - now);
  else
    c.SleepUntil(deadline);
  Service();
}

// Counts only the driver's queues; bytes a device has accepted but not yet sent are not included.
bool CommDriver::OutputPending() const {
  for (const auto& port : ports_)
    if (port && !port->tx.Empty()) return true;
  return false;
}

bool CommDriver::TakeHangUp(int id) {
  Port* port = Find(id);
  return port && std::exchange(port->hangUpPending, false);
}

// Unlike TakeHangUp this reads the device's present state and clears nothing, so it can be asked
// repeatedly.
bool CommDriver::PortDead(int id) {
  Port* port = Find(id);
  return port && port->device->HungUp();
}

std::string CommDriver::DeviceName(int id) {
  Port* port = Find(id);
  return port ? port->deviceName : std::string();
}

std::string CommDriver::LastError() const {
  return lastError_;
}

// Device event times are compared with this clock's Now(), so both must run on the same time base.
platform::Clock& CommDriver::clock() const {
  return devices_.clock();
}

}  // namespace dsplink
