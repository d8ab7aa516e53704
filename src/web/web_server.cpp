/*
 * Serves the live feed and the archive over HTTP with libmicrohttpd. Start binds the address and
 * has requests handed to Dispatch, which admits GET and HEAD and builds an Exchange; its Handle
 * parses the path and answers from the feed, the built-in assets or the files below the root. Each
 * connection has its own thread, so an event stream can block in the feed while it waits. The feed
 * is the changing state these threads share, and it does its own locking. Stop closes the feed
 * before it stops the daemon, because the stop waits for those threads.
 */
#include "web_server.h"

#include <arpa/inet.h>
#include <microhttpd.h>
#include <netinet/in.h>
#include <unistd.h>

#include <QBuffer>
#include <QImageWriter>
#include <charconv>
#include <cstring>

#include "archive_files.h"
#include "request_path.h"
#include "web_assets.h"

namespace web {
namespace {

constexpr auto kKeepAlive = std::chrono::seconds(15);  // a comment line on a quiet stream
constexpr char kSecurityPolicy[] =
    "default-src 'self'; img-src 'self' data: blob:; style-src 'self'; script-src 'self'; "
    "connect-src 'self'; frame-ancestors 'none'";

// Covers element text and attributes in double quotes; single quotes stay as they are, so an
// attribute built with this must use double ones.
std::string Html(const std::string& text) {
  std::string out;
  for (const char c : text) {
    switch (c) {
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '&': out += "&amp;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

// Leaves the path as the client sent it: only names without escapes are served.
size_t KeepEscapes(void*, MHD_Connection*, char* s) { return std::strlen(s); }

// Takes over the response: the queue holds its own reference, so the one held here is dropped even
// when queueing fails. A null response returns MHD_NO, which makes the library close the
// connection.
MHD_Result Send(MHD_Connection* connection, unsigned status, MHD_Response* response,
                const char* type, bool cache = false) {
  if (!response) return MHD_NO;
  MHD_add_response_header(response, MHD_HTTP_HEADER_CONTENT_TYPE, type);
  MHD_add_response_header(response, "X-Content-Type-Options", "nosniff");
  MHD_add_response_header(response, "Content-Security-Policy", kSecurityPolicy);
  MHD_add_response_header(response, MHD_HTTP_HEADER_CACHE_CONTROL,
                          cache ? "max-age=60" : "no-store");
  const MHD_Result result = MHD_queue_response(connection, status, response);
  MHD_destroy_response(response);
  return result;
}

MHD_Result SendText(MHD_Connection* connection, unsigned status, const std::string& body,
                    const char* type) {
  return Send(connection, status,
              MHD_create_response_from_buffer(body.size(), const_cast<char*>(body.data()),
                                              MHD_RESPMEM_MUST_COPY),
              type);
}

MHD_Result NotFound(MHD_Connection* connection) {
  return SendText(connection, MHD_HTTP_NOT_FOUND, "Not found\n", "text/plain; charset=utf-8");
}

MHD_Result SendPng(MHD_Connection* connection, const QImage& picture) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter(&buffer, "png").write(picture);
  return SendText(connection, MHD_HTTP_OK, bytes.toStdString(), "image/png");
}

// The Server-Sent Events stream of one page: the feed's events from the moment it connected.
struct EventStream {
  LiveFeed& feed;
  std::uint64_t after;
  std::string pending;  // the part of a frame not yet handed over
};

ssize_t ReadEvents(void* cls, uint64_t, char* buf, size_t max) {
  auto& stream = *static_cast<EventStream*>(cls);
  // Frames may be longer than the library's buffer, so what does not fit waits in pending, and the
  // feed is asked again only when that is empty. With room for 4096 bytes, 10000 pending bytes go
  // out as 4096, 4096 and 1808.
  if (stream.pending.empty()) {
    bool lost = false;
    std::uint64_t newest = stream.after;
    const auto frames = stream.feed.EventsAfter(
        stream.after, std::chrono::duration_cast<std::chrono::milliseconds>(kKeepAlive), lost,
        newest);
    // Fallen so far behind that its next events are gone: the page reconnects and starts anew.
    if (lost) return MHD_CONTENT_READER_END_WITH_ERROR;
    // Tested after the wait, because Close wakes it with or without new frames; frames returned
    // once the feed is closed are not sent.
    if (stream.feed.Closed()) return MHD_CONTENT_READER_END_OF_STREAM;
    // A quiet wait still sends something; the leading colon makes it a comment, which the
    // browser's event reader ignores.
    if (frames.empty()) stream.pending = ": keep-alive\n\n";
    for (const auto& frame : frames) stream.pending += frame;
    stream.after = newest;
  }
  const size_t n = std::min(max, stream.pending.size());
  std::memcpy(buf, stream.pending.data(), n);
  stream.pending.erase(0, n);
  return static_cast<ssize_t>(n);
}

void FreeEvents(void* cls) { delete static_cast<EventStream*>(cls); }

}  // namespace

// One request's context, made on the stack by Dispatch. Being nested, it may use WebServer's
// private members. An answer that outlives the call, such as a stream, must not point to it.
struct WebServer::Exchange {
  WebServer& server;
  MHD_Connection* connection;

  const ChannelInfo* Channel(const std::string& name) const {
    const auto& channels = server.feed_.Station().channels;
    if (name.empty()) return channels.empty() ? nullptr : &channels.front();
    const auto index = server.feed_.ChannelIndex(name);
    return index ? &channels[*index] : nullptr;
  }
  std::string ChannelRoot(const ChannelInfo& channel) const {
    return channel.directory.empty() ? server.root_ : server.root_ + "/" + channel.directory;
  }

  MHD_Result File(const std::string& root, const std::vector<std::string>& parts,
                  const char* type) {
    long long size = 0;
    FileHandle file = OpenRegularUnder(root, parts, size);
    if (!file.IsOpen()) return NotFound(connection);
    // The response takes ownership of the descriptor and closes it when destroyed, hence Release;
    // the handle would otherwise close it before the body is sent.
    return Send(connection, MHD_HTTP_OK,
                MHD_create_response_from_fd64(static_cast<uint64_t>(size), file.Release()), type);
  }

  MHD_Result Listing(const std::string& title, const std::vector<std::string>& names,
                     bool folders) {
    std::string body = "<!DOCTYPE html>\n<html><head><meta charset=\"utf-8\"><title>" +
                       Html(title) +
                       "</title><link rel=\"icon\" href=\"data:,\"><link rel=\"stylesheet\" "
                       "href=\"/style.css\"></head><body><h1>" +
                       Html(title) + "</h1><ul class=\"archive\">";
    for (const auto& name : names) {
      // Links are relative, so a folder's slash is needed both for ParseRequestPath to accept it
      // and for the next page's links to resolve below it.
      const std::string href = Html(name) + (folders ? "/" : "");
      body += "<li><a href=\"" + href + "\">" + href + "</a></li>";
    }
    body += "</ul><p><a href=\"/\">Live page</a></p></body></html>\n";
    return SendText(connection, MHD_HTTP_OK, body, "text/html; charset=utf-8");
  }

  // The first empty field of the request decides the level: no channel lists the station's
  // channels, no day the day folders, no file the day's files. Channel names come from the
  // StationInfo and not the disk, so a channel with no folder is still listed and its link gives
  // 404.
  MHD_Result Archive(const Request& r) {
    if (r.channel.empty()) {
      std::vector<std::string> names;
      for (const auto& c : server.feed_.Station().channels) names.push_back(c.name);
      return Listing("Archive", names, true);
    }
    const ChannelInfo* channel = Channel(r.channel);
    if (!channel) return NotFound(connection);
    const std::string root = ChannelRoot(*channel);
    if (r.day.empty()) {
      const auto days = ListUnder(root, {}, IsDayName, true);
      return days ? Listing("Archive of " + channel->name, *days, true) : NotFound(connection);
    }
    if (r.file.empty()) {
      const auto files = ListUnder(root, {r.day}, IsArchiveFileName, false);
      return files ? Listing(channel->name + " " + r.day, *files, false) : NotFound(connection);
    }
    const bool png = r.file.size() > 4 && r.file.compare(r.file.size() - 4, 4, ".png") == 0;
    return File(root, {r.day, r.file}, png ? "image/png" : "text/csv; charset=utf-8");
  }

  MHD_Result Events() {
    // Starts at the current head, so the page gets only events published from now on. The retry
    // line goes out first and tells the browser to wait 2000 ms before it reconnects.
    auto* stream = new EventStream{server.feed_, server.feed_.Head(), "retry: 2000\n\n"};
    MHD_Response* response =
        MHD_create_response_from_callback(MHD_SIZE_UNKNOWN, 4096, ReadEvents, stream, FreeEvents);
    // Before a response exists nothing else frees the stream; afterwards FreeEvents does, when the
    // library destroys the response.
    if (!response) {
      delete stream;
      return MHD_NO;
    }
    return Send(connection, MHD_HTTP_OK, response, "text/event-stream");
  }

  MHD_Result Handle(const std::string& path) {
    const Request r = ParseRequestPath(path);
    switch (r.resource) {
      case Resource::kPage:
      case Resource::kAsset: {
        const auto asset = FindAsset(r.resource == Resource::kPage ? "index.html" : r.asset);
        if (!asset) return NotFound(connection);
        return SendText(connection, MHD_HTTP_OK, std::string(asset->bytes), asset->contentType);
      }
      case Resource::kStation:
        return SendText(connection, MHD_HTTP_OK, server.feed_.StationJson(), "application/json");
      case Resource::kEvents:
        return Events();
      case Resource::kLatest: {
        const ChannelInfo* channel = Channel(r.channel);
        return channel ? File(ChannelRoot(*channel), {"latest.png"}, "image/png")
                       : NotFound(connection);
      }
      case Resource::kLivePicture:
      case Resource::kPeaks: {
        const auto index = server.feed_.ChannelIndex(r.channel);
        if (!index) return NotFound(connection);
        if (r.resource == Resource::kPeaks) {
          return SendText(connection, MHD_HTTP_OK, server.feed_.PeaksJson(*index),
                          "application/json");
        }
        return SendPng(connection, server.feed_.Picture(*index));
      }
      case Resource::kArchive:
        return Archive(r);
      case Resource::kNotFound:
        break;
    }
    return NotFound(connection);
  }
};

namespace {

MHD_Result Dispatch(void* cls, MHD_Connection* connection, const char* url, const char* method,
                    const char*, const char*, size_t* uploadSize, void** state) {
  // A request with a body is refused at once; the body itself is never read.
  const bool read = std::strcmp(method, MHD_HTTP_METHOD_GET) == 0 ||
                    std::strcmp(method, MHD_HTTP_METHOD_HEAD) == 0;
  if (!read || *uploadSize != 0) {
    *uploadSize = 0;
    MHD_Response* response = MHD_create_response_from_buffer(0, nullptr, MHD_RESPMEM_PERSISTENT);
    MHD_add_response_header(response, MHD_HTTP_HEADER_ALLOW, "GET, HEAD");
    MHD_add_response_header(response, MHD_HTTP_HEADER_CONNECTION, "close");
    return Send(connection, MHD_HTTP_METHOD_NOT_ALLOWED, response, "text/plain");
  }
  (void)state;
  std::string path = url;
  if (const auto query = path.find('?'); query != std::string::npos) path.resize(query);
  WebServer::Exchange exchange{*static_cast<WebServer*>(cls), connection};
  return exchange.Handle(path);
}

}  // namespace

std::optional<ListenAddress> ParseListenAddress(const std::string& text, std::string& error) {
  ListenAddress address;
  std::string portText = text;
  if (!text.empty() && text[0] == '[') {
    const auto close = text.find("]:");
    if (close == std::string::npos) {
      error = "an IPv6 address is written [ADDRESS]:PORT";
      return std::nullopt;
    }
    address.host = text.substr(1, close - 1);
    portText = text.substr(close + 2);
  } else if (const auto colon = text.rfind(':'); colon != std::string::npos) {
    address.host = text.substr(0, colon);
    portText = text.substr(colon + 1);
  }
  unsigned port = 0;
  const auto [end, ec] = std::from_chars(portText.data(), portText.data() + portText.size(), port);
  // from_chars takes no sign or blank here and stops at the first character that is no digit, so
  // "80x" is caught by end. Overflow sets ec; 65536 parses and fails the range test.
  if (portText.empty() || ec != std::errc{} || end != portText.data() + portText.size() ||
      port > 65535) {
    error = "the port must be a number from 0 to 65535";
    return std::nullopt;
  }
  address.port = static_cast<std::uint16_t>(port);
  in6_addr six{};
  in_addr four{};
  if (inet_pton(AF_INET, address.host.c_str(), &four) != 1 &&
      inet_pton(AF_INET6, address.host.c_str(), &six) != 1) {
    error = "the address must be an IPv4 or IPv6 address such as 127.0.0.1";
    return std::nullopt;
  }
  return address;
}

WebServer::WebServer(LiveFeed& feed, std::string root, ServerLimits limits)
    : feed_(feed), root_(std::move(root)), limits_(limits) {}

WebServer::~WebServer() { Stop(); }

std::optional<std::string> WebServer::Start(const ListenAddress& address) {
  sockaddr_storage storage{};
  unsigned flags = MHD_USE_THREAD_PER_CONNECTION | MHD_USE_INTERNAL_POLLING_THREAD | MHD_USE_POLL;
  // The first family that parses the host wins, and its address goes straight into storage. Family
  // and port are added by hand, because with MHD_OPTION_SOCK_ADDR the library binds to storage and
  // not to the port argument.
  if (inet_pton(AF_INET, address.host.c_str(),
                &reinterpret_cast<sockaddr_in&>(storage).sin_addr) == 1) {
    auto& four = reinterpret_cast<sockaddr_in&>(storage);
    four.sin_family = AF_INET;
    four.sin_port = htons(address.port);
  } else if (inet_pton(AF_INET6, address.host.c_str(),
                       &reinterpret_cast<sockaddr_in6&>(storage).sin6_addr) == 1) {
    auto& six = reinterpret_cast<sockaddr_in6&>(storage);
    six.sin6_family = AF_INET6;
    six.sin6_port = htons(address.port);
    flags |= MHD_USE_IPv6;
  } else {
    return "the address " + address.host + " is not an IPv4 or IPv6 address";
  }
  // The daemon keeps this as Dispatch's argument, so the server must stay in place until Stop. The
  // options are variadic: the limits' types must be the ones the library reads, unsigned int,
  // size_t and unsigned int.
  daemon_ = MHD_start_daemon(
      flags, address.port, nullptr, nullptr, &Dispatch, this, MHD_OPTION_SOCK_ADDR, &storage,
      MHD_OPTION_CONNECTION_LIMIT, limits_.connections, MHD_OPTION_CONNECTION_MEMORY_LIMIT,
      limits_.requestBytes, MHD_OPTION_CONNECTION_TIMEOUT, limits_.idleSeconds,
      MHD_OPTION_UNESCAPE_CALLBACK, &KeepEscapes, nullptr, MHD_OPTION_END);
  if (!daemon_) {
    return "cannot listen on " + address.host + ":" + std::to_string(address.port) +
           " (in use, or not an address of this machine)";
  }
  // With port 0 the system picks a free port, so the real one is asked from the daemon.
  const MHD_DaemonInfo* info = MHD_get_daemon_info(daemon_, MHD_DAEMON_INFO_BIND_PORT);
  port_ = info ? info->port : address.port;
  return std::nullopt;
}

void WebServer::Stop() {
  if (!daemon_) return;
  // Wakes the live pages' threads, which otherwise wait for the next event.
  feed_.Close();
  // Returns when the connections' threads have ended; a stream still waiting could hold that up by
  // 15 seconds, hence Close first.
  MHD_stop_daemon(daemon_);
  daemon_ = nullptr;
}

}  // namespace web
