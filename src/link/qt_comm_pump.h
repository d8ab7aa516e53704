#pragma once
// Drives a CommDriver from a Qt event loop: a socket notifier on the port's descriptor,
// a single-shot timer for what has no descriptor event (a simulated board's next byte,
// output still draining), and notification sinks that deliver WM_COMMNOTIFY as a queued
// call on the pump's thread, never from inside Service().

#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <cstdint>
#include <functional>

#include "comm_port.h"

namespace dsplink {

class QtCommPump : public QObject {
  Q_OBJECT

 public:
  // Installs itself as the driver's wake hook; the driver must outlive the pump.
  explicit QtCommPump(CommDriver& driver, QObject* parent = nullptr);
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
  void DropNotifier();

  CommDriver& driver_;
  QSocketNotifier* notifier_ = nullptr;
  int watchedFd_ = -1;
  QTimer timer_;
  long serviceCount_ = 0;
};

}  // namespace dsplink
