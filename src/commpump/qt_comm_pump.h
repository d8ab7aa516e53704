#pragma once
// Drives a CommDriver from a Qt event loop: a socket notifier on the port's descriptor,
// a single-shot timer for what has no descriptor event (a simulated board's next byte,
// output still draining), and notification sinks that deliver WM_COMMNOTIFY as a queued
// call on the pump's thread, never from inside Service().
//
// Services are batched: after one, the pump lets the port rest for a batch interval before
// the next (the notifier is off meanwhile), so a stream that trickles in byte by byte
// costs one wake-up per interval, not one per byte or line event.

#include <QElapsedTimer>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdint>
#include <functional>

#include "comm_port.h"

namespace dsplink {

// The pump's latency [ms]: notifications and queued output wait at most this long. The
// window draws every 1.25 s; at the line's most, 1920 bytes a second, 100 ms is 192 bytes,
// inside the 256-byte receive queue with the window's last unread bytes (under 16) and
// 25 ms of slack. The stream itself (800 bytes/s at most) brings 80.
constexpr int kPumpBatchInterval = 100;

class QtCommPump : public QObject {
  Q_OBJECT

 public:
  // Installs itself as the driver's wake hook; the driver must outlive the pump.
  // batchInterval [ms] is the rest between services (0: service at every event).
  explicit QtCommPump(CommDriver& driver, QObject* parent = nullptr,
                      int batchInterval = kPumpBatchInterval);
  ~QtCommPump() override;

  // Follows the driver's descriptor and next service time. The driver's wake hook calls
  // this; call it also after changing a device behind the driver's back.
  void Rearm();
  // A sink for EnableCommNotification: each notification becomes a queued call of
  // handler(id, flags) on this pump's thread. Calls still queued when the pump is destroyed
  // are dropped.
  NotifySink MakeSink(std::function<void(int, std::uint16_t)> handler);

  // Times Service() has been run, for watching that a dead port keeps no core busy.
  long ServiceCount() const { return serviceCount_; }
  bool Watching() const { return notifier_ != nullptr; }

 private:
  void OnActivity();
  void OnTimer();
  void DropNotifier();
  // [ms] left of the rest after the last service, 0 once it is over.
  qint64 RestLeft() const;

  CommDriver& driver_;
  QSocketNotifier* notifier_ = nullptr;
  int watchedFd_ = -1;
  QTimer timer_;
  bool serviceOnTimer_ = false;  // the timer marks a due service, not just a rest's end
  int batchInterval_;           // [ms]
  QElapsedTimer sinceService_;  // real time, whatever clock the driver runs on
  long serviceCount_ = 0;
};

}  // namespace dsplink
