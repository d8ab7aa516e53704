/*
 * Runs a real WebServer on a loopback port and checks the bytes it sends back over plain sockets.
 * Each WebServerTest case lays out its files under root_, calls StartServer to build a LiveFeed
 * and a server over it, publishes columns into the feed where it needs them, and reads the answers
 * through Get or a Client. The file under outside_ must not show up in an answer. The last test
 * needs no server: it checks how ParseListenAddress splits or refuses an address.
 */
#include "web_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QImage>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>

namespace web {
namespace {

namespace fs = std::filesystem;
using std::chrono::steady_clock;

// A client socket on loopback, read with a deadline so that a fault fails the test, never hangs it.
class Client {
 public:
  explicit Client(std::uint16_t port, int receiveBuffer = 0) {
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    // Set before connect, because TCP settles its window scaling in the handshake. Zero keeps the
    // system's default size.
    if (receiveBuffer) ::setsockopt(fd_, SOL_SOCKET, SO_RCVBUF, &receiveBuffer, sizeof receiveBuffer);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    connected_ = ::connect(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  }
  ~Client() { ::close(fd_); }
  bool Connected() const { return connected_; }
  // With MSG_NOSIGNAL, a server that has already closed gives an error here instead of a SIGPIPE
  // that would end the test program. The result is dropped; tests judge by what Read returns.
  void Send(const std::string& bytes) {
    (void)!::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
  }
  // Reads until `until` is in what came, the server closes, or the deadline passes.
  std::string Read(const std::string& until = {}, std::chrono::seconds limit = std::chrono::seconds(10)) {
    const auto deadline = steady_clock::now() + limit;
    while (steady_clock::now() < deadline) {
      // Searches all that has come since the connection opened, before waiting for more, so a
      // marker that arrived during an earlier Read is found at once.
      if (!until.empty() && received_.find(until) != std::string::npos) break;
      pollfd p{fd_, POLLIN, 0};
      // Waits in slices of 100 ms so that the deadline is looked at again even when the server
      // stays silent.
      if (::poll(&p, 1, 100) <= 0) continue;
      char buffer[65536];
      const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
      // Zero is an orderly close and a negative result an error such as a reset; both count as
      // closed.
      if (n <= 0) {
        closed_ = true;
        break;
      }
      received_.append(buffer, static_cast<size_t>(n));
    }
    return received_;
  }
  // Becomes true only when a Read runs into the close. A Read that stops at its marker or deadline
  // leaves it false, so call Read before asking.
  bool Closed() const { return closed_; }

 private:
  int fd_ = -1;
  bool connected_ = false;
  bool closed_ = false;
  std::string received_;
};

// Asks for "Connection: close" because Read without a marker ends when the server closes; on a
// kept-open connection it would wait out the deadline.
std::string Get(std::uint16_t port, const std::string& target) {
  Client client(port);
  client.Send("GET " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  return client.Read();
}

// In "HTTP/1.1 200 OK" the code is the three characters from index 9. A response too short to hold
// it gives 0, which fails a status check instead of making stoi throw.
int Status(const std::string& response) {
  return response.size() > 12 ? std::stoi(response.substr(9, 3)) : 0;
}

std::string Body(const std::string& response) {
  const auto end = response.find("\r\n\r\n");
  return end == std::string::npos ? std::string() : response.substr(end + 4);
}

// The temporary stream closes at the end of the statement, so the bytes are in the file before the
// next step.
void WriteFile(const fs::path& path, const std::string& bytes) {
  std::ofstream(path, std::ios::binary) << bytes;
}

// The order matters: Publish(0, ...) feeds main and Publish(1, ...) feeds WWV5. The tests keep
// main's files directly in root_ and those of WWV5 in a subfolder of that name.
StationInfo TestStation() {
  StationInfo station;
  station.callsign = "N0CALL";
  station.grid = "EM38ww";
  station.latitude = 38.94;
  station.channels = {{"main", "", 10e6, 1000, 10}, {"WWV5", "WWV5", 5e6, 1000, 10}};
  return station;
}

// One evenly grey column of 220 rows, the height of the live picture. A larger traceBins makes
// each published tick bigger, which the stalled page test uses.
TickColumn Column(std::uint8_t grey, std::size_t traceBins = 256) {
  TickColumn tick;
  tick.utc = 1767225600'000'000;
  tick.grey.assign(220, grey);
  tick.trace.assign(traceBins, -3.5f);
  tick.peakValid = true;
  tick.peakFrequency = 1000.25;
  tick.peakLevel = -20;
  return tick;
}

class WebServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    root_ = fs::temp_directory_path() / ("qm_web_" + std::to_string(::getpid()));
    fs::remove_all(root_);
    fs::create_directories(root_ / "2027-01-03");
    fs::create_directories(root_ / "WWV5");
    // A sibling of root_ whose path begins with the whole text of root_, so comparing the bare
    // string prefix would not tell the two apart.
    outside_ = root_.string() + ".outside";
    fs::create_directories(outside_);
    WriteFile(fs::path(outside_) / "secret.png", "secret");
  }
  void TearDown() override {
    // The server goes before the folders it serves from. It was built over *feed_, so it must also
    // go before the feed.
    server_.reset();
    fs::remove_all(root_);
    fs::remove_all(outside_);
  }
  void StartServer(ServerLimits limits = {}, std::size_t streamEvents = kStreamEvents) {
    feed_ = std::make_unique<LiveFeed>(TestStation(), kHistoryPoints, streamEvents);
    server_ = std::make_unique<WebServer>(*feed_, root_.string(), limits);
    // Port 0 lets the system pick a free port, which Port() then reports, so parallel runs do not
    // collide.
    const auto error = server_->Start({"127.0.0.1", 0});
    ASSERT_FALSE(error) << *error;
    port_ = server_->Port();
    ASSERT_NE(port_, 0);
  }

  fs::path root_;
  std::string outside_;
  std::unique_ptr<LiveFeed> feed_;
  std::unique_ptr<WebServer> server_;
  std::uint16_t port_ = 0;
};

TEST_F(WebServerTest, ServesThePageItsDataAndTheLivePicture) {
  StartServer();
  feed_->Publish(0, Column(40));
  feed_->Publish(0, Column(200));

  const std::string page = Get(port_, "/");
  EXPECT_EQ(Status(page), 200);
  EXPECT_NE(page.find("/app.js"), std::string::npos);
  EXPECT_NE(page.find("Content-Security-Policy: default-src 'self'"), std::string::npos);
  EXPECT_EQ(Status(Get(port_, "/app.js")), 200);
  EXPECT_EQ(Status(Get(port_, "/style.css")), 200);

  const std::string station = Body(Get(port_, "/api/station.json"));
  EXPECT_NE(station.find("\"callsign\":\"N0CALL\""), std::string::npos) << station;
  EXPECT_NE(station.find("\"name\":\"WWV5\""), std::string::npos);
  EXPECT_NE(station.find("\"columns\":2"), std::string::npos);
  // Times go out in milliseconds: the column's 1767225600000000 divided by 1000 gives
  // 1767225600000.
  EXPECT_NE(Body(Get(port_, "/main/peaks.json")).find("[1767225600000,1000.250000,-20.00]"),
            std::string::npos);

  const std::string png = Body(Get(port_, "/main/live.png"));
  const QImage picture = QImage::fromData(reinterpret_cast<const uchar*>(png.data()),
                                          static_cast<int>(png.size()), "png");
  ASSERT_FALSE(picture.isNull());
  EXPECT_EQ(picture.width(), 632);
  EXPECT_EQ(picture.height(), 220);
  EXPECT_EQ(qGray(picture.pixel(0, 10)), 40);
  EXPECT_EQ(qGray(picture.pixel(1, 10)), 200);
  EXPECT_EQ(qGray(picture.pixel(2, 10)), 255);  // not drawn yet
  EXPECT_EQ(Status(Get(port_, "/nosuch/live.png")), 404);
}

TEST_F(WebServerTest, ServesTheArchiveByTheStationsOwnNamesAndNothingElse) {
  WriteFile(root_ / "latest.png", "latest picture");
  WriteFile(root_ / "WWV5" / "latest.png", "latest of WWV5");
  WriteFile(root_ / "2027-01-03" / "2027-01-03.csv", "utc,frequency\n");
  WriteFile(root_ / "2027-01-03" / "2027-01-03.log", "raw");
  // The target exists and ends in .png, so a 404 has to come from the link and not from the name
  // or a lacking file.
  fs::create_symlink(fs::path(outside_) / "secret.png", root_ / "2027-01-03" / "link.png");
  fs::create_directory_symlink(outside_, root_ / "2027-01-04");
  // A plain blocking open of a FIFO for reading waits for a writer, and none comes here. A server
  // that did so would leave Get waiting until its deadline.
  ASSERT_EQ(::mkfifo((root_ / "2027-01-03" / "fifo.png").c_str(), 0600), 0);
  StartServer();

  struct Case {
    const char* target;
    int status;
    const char* body;
  };
  const Case cases[] = {
      {"/latest.png", 200, "latest picture"},
      {"/WWV5/latest.png", 200, "latest of WWV5"},
      {"/archive/main/2027-01-03/2027-01-03.csv", 200, "utc,frequency"},
      {"/archive/main/", 200, "2027-01-03/"},
      {"/archive/main/2027-01-03/", 200, "2027-01-03.csv"},
      {"/archive/main/2027-01-03/2027-01-03.log", 404, ""},     // not a served kind
      {"/archive/main/2027-01-03/link.png", 404, ""},           // a link out of the tree
      {"/archive/main/2027-01-04/secret.png", 404, ""},         // a linked day folder
      {"/archive/main/2027-01-03/fifo.png", 404, ""},           // not a regular file
      {"/archive/main/2027-01-03/../../x/secret.png", 404, ""},
      {"/archive/main/2027-01-03/%2e%2e/2027-01-03.csv", 404, ""},
      {"/archive/main%2f2027-01-03/2027-01-03.csv", 404, ""},
      {"/archive/other/2027-01-03/2027-01-03.csv", 404, ""},    // no such channel
      {"/etc/passwd", 404, ""},
      {"//etc/passwd", 404, ""},
  };
  for (const Case& c : cases) {
    const std::string response = Get(port_, c.target);
    EXPECT_EQ(Status(response), c.status) << c.target;
    EXPECT_NE(Body(response).find(c.body), std::string::npos) << c.target;
    // Searches headers and body alike, so an error page that repeated the requested name
    // "secret.png" would fail as well.
    EXPECT_EQ(response.find("secret"), std::string::npos) << c.target;
  }
  // The listing leaves out what it would not serve.
  const std::string listing = Get(port_, "/archive/main/2027-01-03/");
  EXPECT_EQ(listing.find("link.png"), std::string::npos);
  EXPECT_EQ(listing.find("fifo.png"), std::string::npos);
  EXPECT_EQ(listing.find(".log"), std::string::npos);
  EXPECT_EQ(Get(port_, "/archive/main/").find("2027-01-04"), std::string::npos);
}

TEST_F(WebServerTest, RefusesWritesOversizedRequestsAndConnectionsOverTheLimit) {
  ServerLimits limits;
  limits.connections = 3;
  StartServer(limits);
  {
    Client client(port_);
    client.Send("POST / HTTP/1.1\r\nHost: x\r\nContent-Length: 5\r\n\r\nhello");
    EXPECT_EQ(Status(client.Read()), 405);
  }
  {
    Client client(port_);
    client.Send("GET / HTTP/1.1\r\nHost: x\r\nX-Big: " + std::string(64 * 1024, 'a') + "\r\n\r\n");
    const std::string response = client.Read();
    // The server may drop the connection without a word or answer with an error status; either way
    // it must close.
    EXPECT_TRUE(response.empty() || Status(response) >= 400) << response.substr(0, 80);
    EXPECT_TRUE(client.Closed());
  }
  // Held by pointer because a growing vector of Client objects would copy them, and destroying the
  // old copies would close the descriptors the new ones use.
  std::vector<std::unique_ptr<Client>> pages;
  for (int i = 0; i < 3; ++i) {
    pages.push_back(std::make_unique<Client>(port_));
    pages.back()->Send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
    // Waiting for the start of each stream makes sure all three places are taken before the fourth
    // client connects.
    pages.back()->Read("retry:");
  }
  Client over(port_);
  over.Send("GET / HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n");
  EXPECT_EQ(over.Read().find("200 OK"), std::string::npos);
  EXPECT_TRUE(over.Closed());
}

TEST_F(WebServerTest, PagesFollowTheTicksAndAStalledPageIsDropped) {
  ServerLimits limits;
  limits.idleSeconds = 1;
  StartServer(limits, 64);
  Client live(port_);
  live.Send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");
  ASSERT_NE(live.Read("retry:").find("text/event-stream"), std::string::npos);
  Client stalled(port_, 4096);
  stalled.Send("GET /events HTTP/1.1\r\nHost: x\r\n\r\n");

  feed_->Publish(1, Column(7));
  EXPECT_NE(live.Read("\"channel\":\"WWV5\"").find("\"frequency\":1000.250000"),
            std::string::npos);

  // Far more than the stalled page's socket takes, at a pace the live page follows: publishing
  // never waits for the stalled one.
  for (int batch = 0; batch < 20; ++batch) {
    // Each batch is 16 columns and one status, 17 publications against the 64 given as
    // streamEvents, and the live page catches up after each batch. The stalled page reads nothing
    // through all 340.
    for (int i = 0; i < 16; ++i) feed_->Publish(0, Column(static_cast<std::uint8_t>(i), 4096));
    // Numbers rise, so "batch 1" is looked for before "batch 10" exists and cannot match it by
    // mistake.
    const std::string marker = "batch " + std::to_string(batch);
    feed_->PublishStatus(marker);
    ASSERT_NE(live.Read(marker).find(marker), std::string::npos) << marker;
  }
  EXPECT_FALSE(live.Closed());
  // The first read on this socket: it drains what the system had buffered, then meets the close.
  // The limit leaves ample room beyond idleSeconds.
  stalled.Read({}, std::chrono::seconds(20));
  EXPECT_TRUE(stalled.Closed());
}

TEST(ListenAddress, TakesAddressesAndRefusesNames) {
  std::string error;
  const auto four = ParseListenAddress("127.0.0.1:8073", error);
  ASSERT_TRUE(four);
  EXPECT_EQ(four->host, "127.0.0.1");
  EXPECT_EQ(four->port, 8073);
  const auto portOnly = ParseListenAddress("9000", error);
  ASSERT_TRUE(portOnly);
  EXPECT_EQ(portOnly->host, "127.0.0.1");  // loopback unless another address is named
  const auto six = ParseListenAddress("[::1]:80", error);
  ASSERT_TRUE(six);
  EXPECT_EQ(six->host, "::1");
  // In turn: a host name, an empty port, a port above 65535, a port that is no number, and a
  // bracketed address without the colon before its port.
  for (const char* bad : {"localhost:80", "127.0.0.1:", "127.0.0.1:70000", "1.2.3.4:x", "[::1]80"}) {
    EXPECT_FALSE(ParseListenAddress(bad, error)) << bad;
    EXPECT_FALSE(error.empty());
  }
}

}  // namespace
}  // namespace web
