#include "qt_comm_pump.h"

#include <QMetaObject>
#include <QPointer>
#include <algorithm>
#include <optional>

namespace dsplink {

namespace {
constexpr qint64 kLongestTimer = 24 * 3600 * 1000;  // [ms]
}

QtCommPump::QtCommPump(CommDriver& driver, QObject* parent, int batchInterval)
    : QObject(parent), driver_(driver), batchInterval_(std::max(batchInterval, 0)) {
  timer_.setSingleShot(true);
  timer_.setTimerType(Qt::PreciseTimer);  // a coarse timer may end a rest early
  connect(&timer_, &QTimer::timeout, this, &QtCommPump::OnTimer);
  driver_.SetWakeHook([this] { Rearm(); });
  Rearm();
}

QtCommPump::~QtCommPump() {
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

qint64 QtCommPump::RestLeft() const {
  if (batchInterval_ == 0 || !sinceService_.isValid()) return 0;
  return std::max<qint64>(batchInterval_ - sinceService_.elapsed(), 0);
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
  const qint64 rest = RestLeft();
  // Input that comes during the rest waits in the device; a hang-up is seen after it.
  if (notifier_) notifier_->setEnabled(rest == 0);
  std::optional<qint64> serviceWait;  // [ms]
  if (const auto due = driver_.NextServiceTime()) {
    const platform::Micros us = std::max<platform::Micros>(*due - driver_.clock().Now(), 0);
    serviceWait = std::max<qint64>((us + 999) / 1000, rest);
  }
  if (notifier_ && rest > 0 && (!serviceWait || *serviceWait > rest)) {
    serviceOnTimer_ = false;  // only the end of the rest, for the notifier to take over
    timer_.start(static_cast<int>(rest));
  } else if (serviceWait) {
    serviceOnTimer_ = true;
    timer_.start(static_cast<int>(std::min(*serviceWait, kLongestTimer)));
  } else {
    timer_.stop();
  }
}

void QtCommPump::OnTimer() {
  if (serviceOnTimer_)
    OnActivity();
  else
    Rearm();
}

void QtCommPump::OnActivity() {
  ++serviceCount_;
  driver_.Service();
  sinceService_.start();
  Rearm();
}

NotifySink QtCommPump::MakeSink(std::function<void(int, std::uint16_t)> handler) {
  QPointer<QtCommPump> self(this);
  return [self, handler = std::move(handler)](int id, std::uint16_t flags) {
    if (!self) return;
    QMetaObject::invokeMethod(
        self.data(), [handler, id, flags] { handler(id, flags); }, Qt::QueuedConnection);
  };
}

}  // namespace dsplink
