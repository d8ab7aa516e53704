// quenmark capture with several channels from one receiver, as a process on the tests' own
// SoapySDR device: three carriers at three dials, each channel's files under its name, one
// Digital RF dataset with a subchannel per channel, and the settings it refuses.
#include <arpa/inet.h>
#include <fcntl.h>
#include <iomanip>
#include <netinet/in.h>
#include <sys/socket.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "drf_dump.h"

namespace cli {
namespace {

namespace fs = std::filesystem;

// The whole answer to a GET of `target` from the station's web page on loopback.
std::string HttpGet(int port, const std::string& target) {
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<std::uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  timeval limit{10, 0};
  ::setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &limit, sizeof limit);
  std::string answer;
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
    const std::string request = "GET " + target + " HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n";
    (void)!::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
    char buffer[65536];
    for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) answer.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  return answer;
}

std::string ReadText(const fs::path& path) {
  std::ifstream in(path);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

class CaptureChannelsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(dir_.isValid());
    root_ = dir_.path().toStdString();
    out_ = root_ / "out";
    fs::create_directories(out_);
    fs::create_directories(root_ / "soapy-root");  // no installed module is loaded
    ini_ = root_ / "station.ini";
  }

  pid_t Launch(const std::vector<std::string>& args) {
    std::vector<std::string> words = {QUENMARK_BIN, "capture"};
    words.insert(words.end(), args.begin(), args.end());
    return quenmark::testing::StartProcess(
        words, (root_ / "stdout.txt").string(), (root_ / "stderr.txt").string(),
        {{"QT_QPA_PLATFORM", "offscreen"},
         {"SOAPY_SDR_ROOT", (root_ / "soapy-root").string()},
         {"SOAPY_SDR_PLUGIN_PATH", QM_SOAPY_TEST_MODULES}});
  }
  // The exit code, or -1 when it did not end within the guard (then it is killed).
  static int Wait(pid_t pid, std::chrono::seconds guard = std::chrono::seconds(30)) {
    return quenmark::testing::WaitForProcess(pid, guard);
  }
  std::string Stdout() const { return ReadText(root_ / "stdout.txt"); }
  std::string Stderr() const { return ReadText(root_ / "stderr.txt"); }
  std::vector<fs::path> Written() const {
    std::vector<fs::path> files;
    for (const auto& e : fs::recursive_directory_iterator(out_))
      if (e.is_regular_file()) files.push_back(e.path());
    return files;
  }
  // The peak_hz of every row of a channel's day CSV.
  std::vector<double> Peaks(const std::string& channel) const {
    std::vector<double> peaks;
    for (const auto& day : fs::directory_iterator(out_ / channel)) {
      if (!day.is_directory()) continue;
      std::ifstream in(day.path() / (day.path().filename().string() + ".csv"));
      std::string line;
      std::getline(in, line);  // the header
      while (std::getline(in, line)) {
        std::stringstream fields(line);
        std::string field;
        for (int i = 0; i < 4 && std::getline(fields, field, ','); ++i) {
        }
        peaks.push_back(std::stod(field));
      }
    }
    return peaks;
  }

  QTemporaryDir dir_;
  fs::path root_, out_, ini_;
};

// Three carriers, each a few hertz from its channel's centre with a slow Doppler swing of its
// own, at dials 300 kHz apart (the device tuned between them).
struct Carrier {
  const char* name;
  double rf, centre, offset, swing;
  double Hz() const { return rf + centre + offset; }
};
const Carrier kCarriers[] = {{"WWV5", 4999000, 1000, 2.0, 0.2},
                             {"CHU", 5099000, 1500, -3.0, 0.3},
                             {"RWM", 5299000, 800, 4.0, 0.4}};

TEST_F(CaptureChannelsTest, ThreeChannelsFromOneReceiverEachReadTheirOwnCarrier) {
  std::ostringstream carriers;
  carriers << std::fixed << std::setprecision(3);
  for (const Carrier& c : kCarriers)
    carriers << (&c == kCarriers ? "" : "/") << c.Hz() << ":-20:" << c.swing << ":60";
  std::ofstream ini(ini_);
  ini << std::fixed << std::setprecision(0);
  ini << "[capture]\noutput=" << out_.string() << "\nspan=80\n"
      << "[station]\ncallsign=N0CALL\ngrid=EM38ww\n"
      << "[sdr]\ndevice=driver=qmtest,carriers=" << carriers.str() << ",noise=-60\nrate=1000000\n";
  for (const Carrier& c : kCarriers)
    ini << "[channel " << c.name << "]\nrf=" << c.rf << "\ncentre=" << c.centre << "\n";
  ini.close();
  const pid_t pid = Launch({"--config", ini_.string(), "--web-listen", "0"});
  // Until every channel measures (later under the sanitizers), then long enough for the
  // Digital RF's filters to fill and a stretch of samples to follow.
  const auto measuring = [this] {
    for (const Carrier& c : kCarriers) {
      std::size_t rows = 0;  // whole lines after the header (a line may be being written)
      if (fs::exists(out_ / c.name))
        for (const auto& day : fs::directory_iterator(out_ / c.name)) {
          const std::string text = ReadText(day.path() / (day.path().filename().string() + ".csv"));
          rows += static_cast<std::size_t>(std::count(text.begin(), text.end(), '\n'));
        }
      if (rows < 2) return false;
    }
    return true;
  };
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!measuring() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  std::this_thread::sleep_for(std::chrono::seconds(8));
  // The web page shows every channel, each with its carrier and its own files.
  const std::string said = Stdout();
  const std::size_t at = said.find("http://127.0.0.1:");
  ASSERT_NE(at, std::string::npos) << said;
  const int port = std::stoi(said.substr(at + 17));
  const std::string station = HttpGet(port, "/api/station.json");
  for (const Carrier& c : kCarriers) {
    std::ostringstream named;
    named << std::fixed << std::setprecision(3) << "\"name\":\"" << c.name << "\",\"carrier\":" << c.rf + c.centre;
    EXPECT_NE(station.find(named.str()), std::string::npos) << named.str() << "\n" << station;
    EXPECT_NE(HttpGet(port, std::string("/") + c.name + "/live.png").find("\x89PNG"), std::string::npos) << c.name;
    EXPECT_NE(HttpGet(port, std::string("/archive/") + c.name + "/").find("-"), std::string::npos) << c.name;
  }
  ASSERT_EQ(::kill(pid, SIGTERM), 0);
  ASSERT_EQ(Wait(pid), 0) << Stderr();
  EXPECT_EQ(Stderr(), "");
  EXPECT_NE(Stdout().find("CHU 5100.500 kHz"), std::string::npos) << Stdout();

  for (const Carrier& c : kCarriers) {
    const std::vector<double> peaks = Peaks(c.name);
    ASSERT_FALSE(peaks.empty()) << c.name;
    for (double p : peaks) EXPECT_NEAR(p, c.centre + c.offset, c.swing + 0.2) << c.name;
    std::uintmax_t logged = 0;  // the channel's raw log
    for (const auto& e : fs::recursive_directory_iterator(out_ / c.name))
      if (e.path().extension() == ".log") logged += e.file_size();
    EXPECT_GT(logged, 0u) << c.name;
  }

  fs::path channel;
  for (const auto& e : fs::directory_iterator(out_ / "drf" / "N0CALL_EM38ww")) channel = e.path() / "ch0";
  ASSERT_FALSE(channel.empty());
  const QJsonObject dump = DumpChannel(channel.string(), {kCarriers[0].offset, kCarriers[1].offset, kCarriers[2].offset});
  const QJsonArray fitted = dump["frequency_hz"].toArray();
  ASSERT_EQ(fitted.size(), 3);
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(fitted[k].toDouble(), kCarriers[k].offset, kCarriers[k].swing + 0.05) << kCarriers[k].name;
  const QJsonObject record = dump["metadata"].toObject().begin()->toObject();
  const QJsonArray mhz = ValueOf(record, "center_frequencies").toArray();
  ASSERT_EQ(mhz.size(), 3);
  for (int k = 0; k < 3; ++k)
    EXPECT_NEAR(mhz[k].toDouble(), (kCarriers[k].rf + kCarriers[k].centre) / 1e6, 1e-9) << kCarriers[k].name;
}

// Each refused before anything is opened or written: one line naming what is wrong.
TEST_F(CaptureChannelsTest, ABadChannelSectionIsOneLineAndWritesNothing) {
  const std::string sdr = "[sdr]\ndevice=driver=qmtest\nrate=1000000\n";
  const struct {
    std::string sections, says;
  } cases[] = {
      {sdr + "[channel A]\ncentre=1000\n", "[channel A]: rf= is missing"},
      {sdr + "[channel A]\nrf=5000000\ncentre=5000\n", "[channel A] centre=5000"},
      {sdr + "[channel A]\nrf=5000000\nport=COM2\n", "[channel A] port=COM2: not a channel's key"},
      {sdr + "[channel A]\nrf=5000000\n[channel a]\nrf=6000000\n", "is named twice"},
      {sdr + "[channel A/B]\nrf=5000000\n", "needs a name"},
      {sdr + "[channel A]\nrf=5000000\n[channel FAR]\nrf=9000000\n", "the channel FAR (rf=9000000 Hz) is outside"},
      {"[channel A]\nrf=5000000\n", "needs the receiver"},
      {"[sdr]\nrate=1000000\n[channel A]\nrf=5000000\n", "device= is missing"},
  };
  for (const auto& c : cases) {
    std::ofstream(ini_) << "[capture]\noutput=" << out_.string() << "\n" << c.sections;
    EXPECT_EQ(Wait(Launch({"--config", ini_.string()})), 1) << c.sections;
    const std::string err = Stderr();
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(Written().empty()) << c.sections;
  }
}

}  // namespace
}  // namespace cli
