/*
 * Checks the messages a service sends its manager over a Unix datagram socket. A real socket in
 * the temporary directory plays the manager, and a virtual clock lets 30 s pass without waiting.
 * The manager's socket has to be bound before the notifier sends, and its queue holds the messages
 * in order until Received collects them. The last test needs no manager: it sets the environment
 * variables that FromEnvironment reads and then looks at what is left of them.
 */
#include "service_notifier.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

#include "regular_file.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

// The manager's end: a datagram socket bound at a path, read without waiting.
class ManagerSocket {
 public:
  explicit ManagerSocket(std::string path) : path_(std::move(path)) {
    // bind fails on a path that already exists, so a leftover from an earlier run has to go first.
    fs::remove(path_);
    fd_ = FileDescriptor(::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // At most size - 1 bytes are copied into the zeroed address, so the path stays terminated.
    std::strncpy(address.sun_path, path_.c_str(), sizeof address.sun_path - 1);
    bound_ = ::bind(fd_.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address) == 0;
  }
  ~ManagerSocket() { fs::remove(path_); }
  bool Bound() const { return bound_; }
  std::vector<std::string> Received() {
    std::vector<std::string> messages;
    char buffer[4096];
    // Each recv takes one whole datagram. On an empty queue the non-blocking socket returns -1,
    // which ends the loop.
    for (ssize_t n; (n = ::recv(fd_.get(), buffer, sizeof buffer, 0)) > 0;)
      messages.emplace_back(buffer, static_cast<std::size_t>(n));
    return messages;
  }

 private:
  std::string path_;
  FileDescriptor fd_;
  bool bound_ = false;
};

// The same path at each call within a process, which is how the manager and the notifier meet.
std::string SocketPath() {
  return (fs::temp_directory_path() / ("qm_notify_" + std::to_string(::getpid()))).string();
}

TEST(ServiceNotifier, TellsTheManagerAndKeepsTheWatchdogFedAtAQuarterOfItsInterval) {
  ManagerSocket manager(SocketPath());
  ASSERT_TRUE(manager.Bound());
  VirtualClock clock;
  ServiceNotifier notifier(SocketPath(), 20 * kMicrosPerSecond, clock);
  notifier.Ready();
  // Called on every turn of a loop for 30 s: WATCHDOG=1 every 5 s.
  for (int turn = 0; turn < 300; ++turn) {
    // The first call sends at once, and the last comes at 29.9 s. Messages therefore go out at 0,
    // 5, 10, 15, 20 and 25 s, which makes the six expected below.
    notifier.Alive();
    clock.Advance(100'000);
  }
  // A newline separates assignments in this protocol, so it must arrive as a space or the rest
  // would read as a message of its own.
  notifier.Status("grab\nforged line");
  notifier.Reloading();
  notifier.Stopping();
  const std::vector<std::string> expected = {
      "READY=1",     "WATCHDOG=1", "WATCHDOG=1", "WATCHDOG=1",
      "WATCHDOG=1",  "WATCHDOG=1", "WATCHDOG=1", "STATUS=grab forged line",
      "RELOADING=1", "STOPPING=1"};
  // Nothing is read before this point, so all ten messages have to fit in the socket's queue.
  EXPECT_EQ(manager.Received(), expected);
}

TEST(ServiceNotifier, AManagerThatReadsNothingDoesNotHoldTheLoop) {
  ManagerSocket manager(SocketPath());
  ASSERT_TRUE(manager.Bound());
  VirtualClock clock;
  ServiceNotifier notifier(SocketPath(), 0, clock);
  int sent = 0;
  // Nobody empties the queue, so a send that waited for room would hang here.
  for (int i = 0; i < 10'000; ++i) sent += notifier.Send("STATUS=busy") ? 1 : 0;
  EXPECT_LT(sent, 10'000) << "the queue filled, and the sends after it went nowhere at once";
}

TEST(ServiceNotifier, TakesItsSocketFromTheEnvironmentAndHidesItFromChildren) {
  VirtualClock clock;
  ::setenv("NOTIFY_SOCKET", "/run/systemd/notify", 1);
  ::setenv("WATCHDOG_USEC", "30000000", 1);
  ::setenv("WATCHDOG_PID", std::to_string(::getpid()).c_str(), 1);
  const ServiceNotifier ours = ServiceNotifier::FromEnvironment(clock);
  EXPECT_TRUE(ours.Enabled());
  // WATCHDOG_PID names this process, so the interval counts: 30000000 µs are 30 s.
  EXPECT_EQ(ours.Watchdog(), 30 * kMicrosPerSecond);
  EXPECT_EQ(std::getenv("NOTIFY_SOCKET"), nullptr);
  EXPECT_EQ(std::getenv("WATCHDOG_USEC"), nullptr);

  // Another process's watchdog is not ours; no socket at all tells nobody.
  ::setenv("NOTIFY_SOCKET", "@notify", 1);
  ::setenv("WATCHDOG_USEC", "30000000", 1);
  ::setenv("WATCHDOG_PID", "1", 1);
  const ServiceNotifier other = ServiceNotifier::FromEnvironment(clock);
  EXPECT_TRUE(other.Enabled());
  EXPECT_EQ(other.Watchdog(), 0);
  // The call before has already taken NOTIFY_SOCKET out of the environment, so this one finds no
  // socket.
  ServiceNotifier none = ServiceNotifier::FromEnvironment(clock);
  EXPECT_FALSE(none.Enabled());
  EXPECT_FALSE(none.Send("READY=1"));
}

}  // namespace
}  // namespace platform
