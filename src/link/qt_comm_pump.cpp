/*
 * Runs the driver's Service() from a Qt event loop. Socket activity and the timer both end in
 * OnActivity, which services the driver and then rearms, so the watched descriptor and the next
 * timeout follow whatever changed.
 */
#include "qt_comm_pump.h"

#include <QMetaObject>
#include <QPointer>
#include <algorithm>

namespace dsplink {

QtCommPump::QtCommPump(CommDriver& driver, QObject* parent) : QObject(parent), driver_(driver) {
  timer_.setSingleShot(true);
  connect(&timer_, &QTimer::timeout, this, &QtCommPump::OnActivity);
  driver_.SetWakeHook([this] { Rearm(); });
  Rearm();
}

QtCommPump::~QtCommPump() {
  // The hook captures this, so it has to go before the pump does.
  driver_.SetWakeHook({});
  DropNotifier();
}

void QtCommPump::DropNotifier() {
  if (!notifier_) return;
  // Off at once, so the loop stops watching a descriptor that may be about to close; the
  // object itself may be inside its own signal right now.
  notifier_->setEnabled(false);
  notifier_->deleteLater();
  notifier_ = nullptr;
  watchedFd_ = -1;
}

void QtCommPump::Rearm() {
  const int fd = driver_.PollDescriptor();
  if (fd != watchedFd_) {
    DropNotifier();
    if (fd >= 0) {
      notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
      connect(notifier_, &QSocketNotifier::activated, this, &QtCommPump::OnActivity);
      watchedFd_ = fd;
    }
  }
  const auto due = driver_.NextServiceTime();
  if (!due) {
    timer_.stop();
    return;
  }
  const platform::Micros wait = std::max<platform::Micros>(*due - driver_.clock().Now(), 0);
  // Rounded up, so the timer is not set short of the due time: 1001 µs becomes 2 ms, and an
  // overdue time becomes 0.
  const platform::Micros ms = (wait + 999) / 1000;
  timer_.start(static_cast<int>(std::min<platform::Micros>(ms, 24 * 3600 * 1000)));
}

void QtCommPump::OnActivity() {
  ++serviceCount_;
  driver_.Service();
  Rearm();
}

NotifySink QtCommPump::MakeSink(std::function<void(int, std::uint16_t)> handler) {
  // A sink may outlive the pump; this pointer then reads null and the notification is dropped.
  QPointer<QtCommPump> self(this);
  return [self, handler = std::move(handler)](int id, std::uint16_t flags) {
    if (!self) return;
    QMetaObject::invokeMethod(
        self.data(), [handler, id, flags] { handler(id, flags); }, Qt::QueuedConnection);
  };
}

}  // namespace dsplink
