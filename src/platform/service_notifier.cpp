#include "service_notifier.h"

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <utility>

#include "regular_file.h"

namespace platform {

ServiceNotifier::ServiceNotifier(std::string socketPath, Micros watchdog, const Clock& clock)
    : socket_(std::move(socketPath)), watchdog_(watchdog), clock_(clock) {}

ServiceNotifier ServiceNotifier::FromEnvironment(const Clock& clock) {
  const char* socket = std::getenv("NOTIFY_SOCKET");
  const char* usec = std::getenv("WATCHDOG_USEC");
  const char* pid = std::getenv("WATCHDOG_PID");
  Micros watchdog = 0;
  if (usec && (!pid || std::strtoll(pid, nullptr, 10) == ::getpid()))
    watchdog = std::strtoll(usec, nullptr, 10);
  std::string path = socket ? socket : "";
  ::unsetenv("NOTIFY_SOCKET");
  ::unsetenv("WATCHDOG_USEC");
  ::unsetenv("WATCHDOG_PID");
  // Only a path or an abstract name; anything else is no socket of the manager's.
  if (path.size() < 2 || (path[0] != '/' && path[0] != '@')) path.clear();
  return ServiceNotifier(std::move(path), watchdog > 0 ? watchdog : 0, clock);
}

bool ServiceNotifier::Send(const std::string& assignments) {
  if (socket_.empty()) return false;
  sockaddr_un address{};
  address.sun_family = AF_UNIX;
  if (socket_.size() >= sizeof address.sun_path) return false;
  std::memcpy(address.sun_path, socket_.data(), socket_.size());
  socklen_t length = static_cast<socklen_t>(offsetof(sockaddr_un, sun_path) + socket_.size());
  if (socket_[0] == '@') {
    address.sun_path[0] = '\0';  // the abstract namespace: no terminating NUL counted
  } else {
    ++length;
  }
  const FileDescriptor fd(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0));
  if (!fd.valid()) return false;
  // Never waits: a manager that reads nothing (its queue full) must not stall the loop
  // whose keep-alive this is.
  const ssize_t sent =
      ::sendto(fd.get(), assignments.data(), assignments.size(), MSG_NOSIGNAL | MSG_DONTWAIT,
               reinterpret_cast<const sockaddr*>(&address), length);
  return sent == static_cast<ssize_t>(assignments.size());
}

void ServiceNotifier::Ready() {
  Send("READY=1");
}

void ServiceNotifier::Reloading() {
  Send("RELOADING=1");
}

void ServiceNotifier::Stopping() {
  Send("STOPPING=1");
}

void ServiceNotifier::Alive() {
  if (socket_.empty() || watchdog_ <= 0) return;
  const Micros now = clock_.Now();
  if (lastAlive_ >= 0 && now - lastAlive_ < watchdog_ / 4) return;
  if (Send("WATCHDOG=1")) lastAlive_ = now;
}

void ServiceNotifier::Status(const std::string& text) {
  // One assignment: a line break in the text would start another.
  std::string line = text;
  for (char& c : line)
    if (c == '\n' || c == '\r') c = ' ';
  Send("STATUS=" + line);
}

}  // namespace platform
