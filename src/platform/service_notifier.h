#pragma once
// Tells the service manager how a service is doing: ready, reloading, stopping, and alive
// (the watchdog's keep-alive), as one datagram each to the socket systemd names in
// $NOTIFY_SOCKET ("READY=1", "WATCHDOG=1", ...). The protocol is a few lines of text on a
// Unix datagram socket; it is written here rather than taken from libsystemd so that the
// programs need no further library. Outside systemd (no $NOTIFY_SOCKET) every call does
// nothing.

#include <string>

#include "clock.h"

namespace platform {

class ServiceNotifier {
 public:
  // socketPath: a path, or "@name" for the abstract namespace; empty: tell nobody.
  // watchdog [µs]: the manager's watchdog interval, 0 when it has none.
  ServiceNotifier(std::string socketPath, Micros watchdog, const Clock& clock);
  // As systemd starts a service: $NOTIFY_SOCKET, and $WATCHDOG_USEC when $WATCHDOG_PID is
  // unset or this process. The variables are removed, so that child processes (the day's
  // renders) do not speak for the service.
  static ServiceNotifier FromEnvironment(const Clock& clock);

  bool Enabled() const { return !socket_.empty(); }
  Micros Watchdog() const { return watchdog_; }

  void Ready();
  void Reloading();  // a reload has begun; Ready() when it is done
  void Stopping();
  // The loop is alive. Sent when a quarter of the watchdog interval has passed since the
  // last one, so it can be called on every turn of a loop.
  void Alive();
  // A line for `systemctl status`.
  void Status(const std::string& text);

  // Sends the assignments as they are ("READY=1\nSTATUS=..."); false when it did not go.
  bool Send(const std::string& assignments);

 private:
  std::string socket_;
  Micros watchdog_;
  const Clock& clock_;
  Micros lastAlive_ = -1;  // [µs] clock time of the last WATCHDOG=1
};

}  // namespace platform
