#pragma once
// The station's web server: the live page, its data, the archive and latest.png, read-only,
// served from threads of its own (libmicrohttpd, one thread a connection) so that no client,
// however slow, holds up the station's loop. Connections, request sizes and idle time are
// bounded; a client that stops reading is dropped when its connection goes idle.

#include <cstdint>
#include <optional>
#include <string>

#include "live_feed.h"

struct MHD_Daemon;

namespace web {

struct ListenAddress {
  std::string host = "127.0.0.1";  // an IPv4 or IPv6 address, not a name
  std::uint16_t port = 8073;       // 0: any free port
};
// "8073", "127.0.0.1:8073", "[::1]:8073", "0.0.0.0:8073"; the error in words when it is none.
std::optional<ListenAddress> ParseListenAddress(const std::string& text, std::string& error);

struct ServerLimits {
  unsigned connections = 128;         // open at once, the live pages' among them
  std::size_t requestBytes = 16384;   // a request's line and headers
  unsigned idleSeconds = 30;          // a connection that moves nothing for so long is closed
};

class WebServer {
 public:
  // `root`: the station's output directory; the channels' folders are below it.
  WebServer(LiveFeed& feed, std::string root, ServerLimits limits = {});
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Listens; the reason in words when it cannot.
  std::optional<std::string> Start(const ListenAddress& address);
  // Closes every connection and waits for the server's threads. Once; the destructor calls it.
  void Stop();
  // The port listened on (the chosen one when asked for 0).
  std::uint16_t Port() const { return port_; }

  // The request handling, for libmicrohttpd's callback.
  struct Exchange;

 private:
  LiveFeed& feed_;
  const std::string root_;
  const ServerLimits limits_;
  MHD_Daemon* daemon_ = nullptr;
  std::uint16_t port_ = 0;
};

}  // namespace web
