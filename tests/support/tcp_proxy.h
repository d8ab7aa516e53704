/*
 * Relays bytes between clients and a target port from one background thread, which polls a wake
 * pipe, the listener and both ends of each connection. The caller's methods touch no socket while
 * that thread runs: SetDown and CutAfter leave a wish under mutex_, and SetDown and the destructor
 * write to the pipe so that a sleeping poll returns. Loop applies a wanted up or down at the top
 * of a turn, then moves data, then accepts. Counters and the down state come back through atomics.
 */
#pragma once
// A TCP relay on 127.0.0.1 in front of a test's server, for faults a real network has: the
// server "down" (nothing listening on the port), and a connection cut after so many bytes
// towards the server. It counts the bytes it carries towards the server. A thread of its
// own, stopped when the object goes.

#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace quenmark::testing {

class TcpProxy {
 public:
  // The first Listen runs here, before the thread, so Port() is right as soon as the constructor
  // returns. The thread starts in the body, not in the initialiser list, because Loop uses members
  // declared after thread_.
  explicit TcpProxy(int targetPort) : target_(targetPort) {
    if (::pipe(wake_) != 0) throw std::runtime_error("pipe failed");
    Listen(0);
    thread_ = std::thread([this] { Loop(); });
  }
  // stop_ must be set before the wake-up, or Loop could go back into a poll of up to a second. The
  // descriptors are closed after the join, when the thread no longer uses them.
  ~TcpProxy() {
    stop_ = true;
    Wake();
    thread_.join();
    for (const Pair& p : pairs_) {
      ::close(p.client);
      ::close(p.server);
    }
    if (listener_ >= 0) ::close(listener_);
    ::close(wake_[0]);
    ::close(wake_[1]);
  }
  TcpProxy(const TcpProxy&) = delete;
  TcpProxy& operator=(const TcpProxy&) = delete;

  int Port() const { return port_; }
  // Down: the port refuses connections and open ones are dropped. Up: it listens again.
  void SetDown(bool down) {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      wantDown_ = down;
    }
    Wake();
    // Waits up to about a second until Loop has closed or reopened the port, so that a test can
    // count on the new state on return.
    for (int i = 0; i < 1000 && isDown_ != down; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // The next connection is cut once it has carried `bytes` towards the server.
  void CutAfter(std::uint64_t bytes) {
    std::lock_guard<std::mutex> lock(mutex_);
    cutAfter_ = bytes;
  }
  std::uint64_t BytesUp() const { return bytesUp_; }
  int Connections() const { return connections_; }

 private:
  struct Pair {
    int client;
    int server;
    std::uint64_t up = 0;     // [B] towards the server on this connection
    std::uint64_t cutAt = 0;  // 0: never
  };

  void Wake() {
    const char c = 0;
    (void)!::write(wake_[1], &c, 1);
  }

  void Listen(int port) {
    // Close-on-exec keeps the listener out of programs the test starts; an inherited copy would
    // hold the port open after Loop closed this one.
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int one = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose, and getsockname below reads the choice; a later call passes
    // port_ to get the same port again.
    address.sin_port = htons(static_cast<uint16_t>(port));
    socklen_t length = sizeof address;
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0)
      throw std::runtime_error("the proxy cannot listen");
    ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
    port_ = ntohs(address.sin_port);
  }

  int ConnectTarget() const {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<uint16_t>(target_));
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
      ::close(fd);
      return -1;
    }
    return fd;
  }

  void DropAll() {
    for (const Pair& p : pairs_) {
      ::close(p.client);
      ::close(p.server);
    }
    pairs_.clear();
  }

  void Loop() {
    char buffer[16384];
    while (!stop_) {
      bool down;
      {
        std::lock_guard<std::mutex> lock(mutex_);
        down = wantDown_;
      }
      // Runs before the poll list is built, so the list holds no descriptor closed here.
      if (down && listener_ >= 0) {
        ::close(listener_);
        listener_ = -1;
        DropAll();
      } else if (!down && listener_ < 0) {
        Listen(port_);
      }
      isDown_ = down;
      std::vector<pollfd> fds{{wake_[0], POLLIN, 0}};
      if (listener_ >= 0) fds.push_back({listener_, POLLIN, 0});
      const std::size_t first = fds.size();
      for (const Pair& p : pairs_) {
        fds.push_back({p.client, POLLIN, 0});
        fds.push_back({p.server, POLLIN, 0});
      }
      if (::poll(fds.data(), fds.size(), 1000) <= 0) continue;
      if (fds[0].revents) {
        char drain[64];
        (void)!::read(wake_[0], drain, sizeof drain);
      }
      std::vector<Pair> kept;
      for (std::size_t i = 0; i < pairs_.size(); ++i) {
        Pair p = pairs_[i];
        bool open = true;
        const pollfd& c = fds[first + 2 * i];
        const pollfd& s = fds[first + 2 * i + 1];
        if (open && c.revents) {
          std::size_t want = sizeof buffer;
          // Reads no further than the cut: with cutAt 100000, six full reads of 16384 leave 1696
          // for the seventh. up stays below cutAt while the pair is open, so want is above 0 and a
          // read of 0 means that the client closed.
          if (p.cutAt)
            want = static_cast<std::size_t>(std::min<std::uint64_t>(want, p.cutAt - p.up));
          const ssize_t n = ::read(p.client, buffer, want);
          // MSG_NOSIGNAL turns a write to a closed peer into an error; without it SIGPIPE would
          // end the test process.
          open = n > 0 && ::send(p.server, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) == n;
          if (n > 0) {
            p.up += static_cast<std::uint64_t>(n);
            bytesUp_ += static_cast<std::uint64_t>(n);
          }
          if (p.cutAt && p.up >= p.cutAt) open = false;
        }
        if (open && s.revents) {
          const ssize_t n = ::read(p.server, buffer, sizeof buffer);
          open = n > 0 && ::send(p.client, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL) == n;
        }
        if (open) {
          kept.push_back(p);
        } else {
          ::close(p.client);
          ::close(p.server);
        }
      }
      pairs_ = kept;
      // New connections after the polled ones, whose events are matched to them by position.
      if (listener_ >= 0 && fds[1].revents & POLLIN) {
        const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
        const int server = client >= 0 ? ConnectTarget() : -1;
        // With the target unreachable the client is dropped, and a pending cutAfter_ stays for the
        // next connection.
        if (server < 0) {
          if (client >= 0) ::close(client);
        } else {
          std::lock_guard<std::mutex> lock(mutex_);
          pairs_.push_back({client, server, 0, cutAfter_});
          cutAfter_ = 0;
          ++connections_;
        }
      }
    }
  }

  int target_;
  int port_ = 0;
  int listener_ = -1;
  int wake_[2] = {-1, -1};
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> isDown_{false};
  std::atomic<std::uint64_t> bytesUp_{0};
  std::atomic<int> connections_{0};
  std::mutex mutex_;
  bool wantDown_ = false;
  std::uint64_t cutAfter_ = 0;
  std::vector<Pair> pairs_;
};

}  // namespace quenmark::testing
