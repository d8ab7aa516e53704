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

#include <QImage>
#include <QTemporaryDir>
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "child_process.h"
#include "drf_dump.h"
#include "sshd_server.h"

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

// The peak_hz of every row of a day's CSV.
std::vector<double> DayPeaks(const fs::path& csv) {
  std::vector<double> peaks;
  std::ifstream in(csv);
  std::string line;
  std::getline(in, line);  // the header
  while (std::getline(in, line)) {
    std::stringstream fields(line);
    std::string field;
    for (int i = 0; i < 4 && std::getline(fields, field, ','); ++i) {
    }
    peaks.push_back(std::stod(field));
  }
  return peaks;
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
      const std::vector<double> rows = DayPeaks(day.path() / (day.path().filename().string() + ".csv"));
      peaks.insert(peaks.end(), rows.begin(), rows.end());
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

// The calendar time [µs since 1970] of a process whose clock libfaketime sets `ahead` seconds
// ahead of ours.
std::int64_t FakeUtc(std::int64_t ahead) {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch()).count() + ahead * 1'000'000;
}

// How many seconds to set a clock ahead so that it reads `at` [µs since 1970] now, to within
// a second (libfaketime takes whole seconds).
std::int64_t AheadFor(std::int64_t at) {
  return at / 1'000'000 - static_cast<std::int64_t>(std::time(nullptr));
}

// Waits until `ready` holds, polling, at most `guard`; whether it came.
template <typename Ready>
bool WaitFor(Ready&& ready, std::chrono::seconds guard) {
  const auto end = std::chrono::steady_clock::now() + guard;
  while (!ready()) {
    if (std::chrono::steady_clock::now() > end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return true;
}

std::size_t Count(const std::string& text, const std::string& part) {
  std::size_t n = 0;
  for (std::size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
  return n;
}

// "2027-01-03 23:59:48.183 UTC" after `after` in a line, as µs since 1970; -1 when absent.
std::int64_t UtcAfter(const std::string& text, const std::string& after) {
  const std::size_t at = text.find(after);
  if (at == std::string::npos) return -1;
  std::tm t{};
  int ms = 0;
  if (std::sscanf(text.c_str() + at + after.size(), "%d-%d-%d %d:%d:%d.%d", &t.tm_year, &t.tm_mon, &t.tm_mday,
                  &t.tm_hour, &t.tm_min, &t.tm_sec, &ms) != 7)
    return -1;
  t.tm_year -= 1900;
  t.tm_mon -= 1;
  return static_cast<std::int64_t>(::timegm(&t)) * 1'000'000 + ms * 1000;
}

std::string DayText(std::int64_t utc) {
  const std::time_t s = static_cast<std::time_t>(utc / 1'000'000);
  std::tm t{};
  ::gmtime_r(&s, &t);
  char text[16];
  std::strftime(text, sizeof text, "%Y-%m-%d", &t);
  return text;
}

// A station of three channels across a UTC midnight, as a process whose calendar clock is set
// ahead by libfaketime: a first run from 23:58:56 that loses its device for a while and is
// stopped, a second from 23:59:48 that goes on past midnight. Each channel keeps its usual
// files on both days; each day is one Digital RF dataset whose three subchannels follow
// their carriers, with the device's loss and the time between the runs as gaps in the index,
// the second run's rows beside the first's, and the first day closed at midnight and sent at
// once to the network's server (a real sshd on loopback), not a minute later when the
// uploads would look on disk; render reads the datasets back.
TEST_F(CaptureChannelsTest, ThreeChannelsAcrossMidnightWithADeviceLossAndARestart) {
  ASSERT_TRUE(fs::exists(QM_FAKETIME_LIB)) << "libfaketime is missing (scripts/deps.sh installs faketime)";
  // Constant offsets from each channel's centre: the phase of each subchannel is a straight
  // line of that slope.
  const struct {
    const char* name;
    double rf, centre, offset;
    double Hz() const { return rf + centre + offset; }
  } kChannels[] = {{"WWV5", 5000000, 1000, 0.5}, {"CHU", 5040000, 1500, -0.75}, {"RWM", 5080000, 800, 1.25}};
  const fs::path control = root_ / "device-control";
  std::ofstream(control) << "here\n";
  std::ostringstream carriers;
  carriers << std::fixed << std::setprecision(3);
  for (const auto& c : kChannels) carriers << (&c == kChannels ? "" : "/") << c.Hz() << ":-20";
  {
    std::ofstream ini(ini_);
    ini << std::fixed << std::setprecision(0);
    ini << "[capture]\noutput=" << out_.string() << "\nspan=80\ngrab_minutes=1\n"
        << "[station]\ncallsign=N0CALL\ngrid=EM38ww\nlatitude=38.94\nlongitude=-92.32\n"
        << "[sdr]\ndevice=driver=qmtest,carriers=" << carriers.str() << ",noise=-60,control=" << control.string()
        << "\nrate=250000\n";
    for (const auto& c : kChannels) ini << "[channel " << c.name << "]\nrf=" << c.rf << "\ncentre=" << c.centre << "\n";
  }
  // The next UTC midnight from now: the first run starts 64 s before it.
  const std::int64_t kSecond = 1'000'000;
  const std::int64_t now = FakeUtc(0);
  const std::int64_t midnight = (now / (86400 * kSecond) + 1) * 86400 * kSecond;
  const std::string day1 = DayText(midnight - kSecond), day2 = DayText(midnight);
  std::string asan = std::getenv("ASAN_OPTIONS") ? std::getenv("ASAN_OPTIONS") : "";
  asan += (asan.empty() ? "" : ":") + std::string("verify_asan_link_order=0");  // libfaketime comes first
  // The second run uploads what it closes, as soon as it may (delay 0).
  quenmark::testing::SshdServer server;
  const fs::path uploading = root_ / "upload.ini";
  fs::copy_file(ini_, uploading);
  std::ofstream(uploading, std::ios::app)
      << "[upload]\nhost=127.0.0.1\nport=" << server.Port() << "\nuser=" << server.User()
      << "\nkey=" << server.UserKey()
      << "\nknown_hosts=" << server.WriteKnownHosts("known_hosts", server.Port(), server.HostKey())
      << "\ninstrument_id=172\nbandwidth_kbps=100000\ndelay_minutes=0\n";
  const auto launch = [&](std::int64_t ahead, const std::string& tag) {
    return quenmark::testing::StartProcess(
        {QUENMARK_BIN, "capture", "--config", (tag == "run1" ? ini_ : uploading).string()},
        (root_ / (tag + ".out")).string(),
        (root_ / (tag + ".err")).string(),
        {{"QT_QPA_PLATFORM", "offscreen"},
         {"SOAPY_SDR_ROOT", (root_ / "soapy-root").string()},
         {"SOAPY_SDR_PLUGIN_PATH", QM_SOAPY_TEST_MODULES},
         {"LD_PRELOAD", QM_FAKETIME_LIB},
         {"FAKETIME", (ahead >= 0 ? "+" : "") + std::to_string(ahead)},
         {"FAKETIME_DONT_FAKE_MONOTONIC", "1"},
         {"ASAN_OPTIONS", asan}},
        true);
  };
  const auto text = [this](const std::string& name) { return ReadText(root_ / name); };
  const auto rows = [this](const std::string& channel, const std::string& day) {
    const std::string csv = ReadText(out_ / channel / day / (day + ".csv"));
    return static_cast<std::size_t>(std::count(csv.begin(), csv.end(), '\n'));
  };

  // The first run: measuring, then the device away for two seconds, back, the 23:59 grab.
  const std::int64_t ahead1 = AheadFor(midnight - 64 * kSecond);
  {
    const pid_t pid = launch(ahead1, "run1");
    quenmark::testing::ProcessGroupGuard guard(pid);
    // Eight rows each: the Digital RF, whose filters fill 3 s after the stream's start and lose
    // its last 3 s before the loss, then holds a few seconds of rows before it.
    ASSERT_TRUE(WaitFor([&] {
      for (const auto& c : kChannels)
        if (rows(c.name, day1) < 8) return false;
      return true;
    }, std::chrono::seconds(45))) << text("run1.err");
    std::ofstream(control) << "gone\n";
    ASSERT_TRUE(WaitFor([&] { return text("run1.err").find("went away") != std::string::npos; },
                        std::chrono::seconds(10))) << text("run1.err");
    std::this_thread::sleep_for(std::chrono::seconds(2));
    std::ofstream(control) << "here\n";
    ASSERT_TRUE(WaitFor([&] { return text("run1.err").find("is back") != std::string::npos; },
                        std::chrono::seconds(10))) << text("run1.err");
    // Long enough after it came back for the filters to fill and rows to follow.
    const std::int64_t back = FakeUtc(ahead1);
    ASSERT_TRUE(WaitFor([&] {
      return Count(text("run1.out"), "T2359Z.png") == 3 && FakeUtc(ahead1) > back + 8 * kSecond;
    }, std::chrono::seconds(60))) << text("run1.out");
    ASSERT_LT(FakeUtc(ahead1), midnight - 14 * kSecond) << "too slow for the second run's start";
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_EQ(Wait(pid), 0) << text("run1.err");
    guard.Waited();
  }
  // The device's loss told once each way, and nothing else.
  const std::string err1 = text("run1.err");
  const std::int64_t away = UtcAfter(err1, "went away at "), cameBack = UtcAfter(err1, "is back at ");
  ASSERT_GT(away, 0) << err1;
  ASSERT_GT(cameBack, away) << err1;
  EXPECT_EQ(std::count(err1.begin(), err1.end(), '\n'), 2) << err1;

  // The second run, a restart in the same day that goes on past midnight.
  const std::int64_t ahead2 = AheadFor(midnight - 12 * kSecond);
  const std::string closedLine = "OBS" + day1 + "T00-00 closed";
  const fs::path dataset1 = out_ / "drf" / "N0CALL_EM38ww" / ("OBS" + day1 + "T00-00") / "ch0";
  const fs::path dataset2 = out_ / "drf" / "N0CALL_EM38ww" / ("OBS" + day2 + "T00-00") / "ch0";
  const auto pictures = [&](const auto& c) {
    return std::vector<fs::path>{out_ / c.name / day1 / (day1 + ".png"), out_ / c.name / day1 / (day1 + "-2.png")};
  };
  {
    const pid_t pid = launch(ahead2, "run2");
    quenmark::testing::ProcessGroupGuard guard(pid);
    const std::string sent = "uploaded N0CALL_EM38ww/OBS" + day1 + "T00-00";
    ASSERT_TRUE(WaitFor([&] {
      if (text("run2.out").find(closedLine) == std::string::npos) return false;
      if (text("run2.out").find(sent) == std::string::npos) return false;
      if (Count(text("run2.out"), "T0000Z.png") != 3 || FakeUtc(ahead2) < midnight + 8 * kSecond) return false;
      for (const auto& c : kChannels)
        for (const fs::path& picture : pictures(c))
          if (QImage(QString::fromStdString(picture.string())).isNull()) return false;
      return true;
    }, std::chrono::seconds(50))) << text("run2.out") << text("run2.err") << server.Log();
    // Closed and sent within the minute after midnight (the uploads' first look on disk was
    // at the start, when the day was open), while the station goes on: nothing left open.
    EXPECT_LT(FakeUtc(ahead2), midnight + 50 * kSecond);
    for (const auto& e : fs::recursive_directory_iterator(dataset1))
      EXPECT_NE(e.path().filename().string().rfind("tmp.", 0), 0u) << e.path();
    ASSERT_EQ(::kill(pid, SIGTERM), 0);
    ASSERT_EQ(Wait(pid), 0) << text("run2.err");
    guard.Waited();
  }
  EXPECT_EQ(text("run2.err"), "");
  // The whole first day on the server, and the trigger that says it is complete.
  const fs::path remote = fs::path(server.Home()) / "N0CALL_EM38ww" / ("OBS" + day1 + "T00-00") / "ch0";
  EXPECT_TRUE(fs::exists(remote / "drf_properties.h5")) << remote;
  std::size_t remoteFiles = 0, localFiles = 0;
  for (const auto& e : fs::recursive_directory_iterator(remote)) remoteFiles += e.is_regular_file();
  for (const auto& e : fs::recursive_directory_iterator(dataset1)) localFiles += e.is_regular_file();
  EXPECT_EQ(remoteFiles, localFiles);
  bool triggered = false;
  for (const auto& e : fs::directory_iterator(server.Home()))
    triggered |= e.path().filename().string().rfind("cOBS" + day1 + "T00-00_#172_#", 0) == 0;
  EXPECT_TRUE(triggered);

  // Each channel's files on both days: two runs, so two raw logs and two day pictures on the
  // first; every measurement its own carrier.
  for (const auto& c : kChannels) {
    SCOPED_TRACE(c.name);
    const fs::path dir = out_ / c.name;
    for (const fs::path& file :
         {dir / day1 / (day1 + ".log"), dir / day1 / (day1 + ".sidecar"), dir / day1 / (day1 + "-2.log"),
          dir / day1 / (day1 + "-2.sidecar"), dir / day2 / (day2 + ".log"), dir / day2 / (day2 + ".sidecar"),
          dir / "latest.csv"})
      EXPECT_GT(fs::exists(file) ? fs::file_size(file) : 0, 0u) << file;
    std::string grab1 = day1 + "T2359Z.png", grab2 = day2 + "T0000Z.png";
    grab1.erase(std::remove(grab1.begin(), grab1.end(), '-'), grab1.end());
    grab2.erase(std::remove(grab2.begin(), grab2.end(), '-'), grab2.end());
    for (const fs::path& png : {dir / day1 / grab1, dir / day2 / grab2, dir / "latest.png", pictures(c)[0], pictures(c)[1]})
      EXPECT_FALSE(QImage(QString::fromStdString(png.string())).isNull()) << png;
    for (const std::string& day : {day1, day2}) {
      const std::vector<double> peaks = DayPeaks(dir / day / (day + ".csv"));
      EXPECT_GE(peaks.size(), 3u) << day;
      for (double p : peaks) EXPECT_NEAR(p, c.centre + c.offset, 0.05) << day;
    }
  }

  // The Digital RF: one dataset a day, three subchannels.
  const std::vector<double> offsets = {kChannels[0].offset, kChannels[1].offset, kChannels[2].offset};
  const QJsonObject first = DumpChannel(dataset1.string(), offsets);
  const QJsonObject second = DumpChannel(dataset2.string(), offsets);
  const std::int64_t midnightIndex = midnight / 100'000;  // at 10 samples/s
  for (const QJsonObject* day : {&first, &second}) {
    EXPECT_EQ(ValueOf((*day)["properties"].toObject(), "num_subchannels").toInt(), 3);
    // Every block: each subchannel's phase a straight line at its carrier's offset, and no
    // sample zero (a gap is left out, never filled).
    for (const QJsonValue& b : (*day)["block_fits"].toArray()) {
      const QJsonObject block = b.toObject();
      SCOPED_TRACE(block["start"].toVariant().toLongLong());
      ASSERT_GE(block["length"].toInt(), 10);
      for (int k = 0; k < 3; ++k) {
        EXPECT_NEAR(block["frequency_hz"].toArray()[k].toDouble(), offsets[k], 1e-3) << kChannels[k].name;
        EXPECT_LT(block["phase_residual"].toArray()[k].toDouble(), 0.01) << kChannels[k].name;
        EXPECT_GT(block["min_magnitude"].toArray()[k].toDouble(), 0.5 * block["median_magnitude"].toArray()[k].toDouble());
      }
    }
    for (const QJsonValue& r : (*day)["metadata"].toObject()) {
      const QJsonArray mhz = ValueOf(r.toObject(), "center_frequencies").toArray();
      ASSERT_EQ(mhz.size(), 3);
      for (int k = 0; k < 3; ++k)
        EXPECT_NEAR(mhz[k].toDouble(), (kChannels[k].rf + kChannels[k].centre) / 1e6, 1e-9) << kChannels[k].name;
      EXPECT_EQ(ValueOf(r.toObject(), "callsign").toString(), "N0CALL");
    }
  }
  // The first day: the first run before and after the loss, then the second run up to
  // midnight, all in the one hour's file; the loss a gap that holds the time the device was
  // away, longer only by the filters' fill on either side.
  const QJsonArray blocks1 = first["block_fits"].toArray();
  ASSERT_EQ(blocks1.size(), 3) << QJsonDocument(first["blocks"].toArray()).toJson().toStdString();
  const auto start = [](const QJsonArray& blocks, int i) { return blocks[i].toObject()["start"].toVariant().toLongLong(); };
  const auto end = [&](const QJsonArray& blocks, int i) { return start(blocks, i) + blocks[i].toObject()["length"].toInt(); };
  EXPECT_EQ(first["rf"].toObject().size(), 1);
  EXPECT_LE(end(blocks1, 0), away / 100'000);
  EXPECT_GE(start(blocks1, 1), cameBack / 100'000);
  EXPECT_LT(start(blocks1, 1) - end(blocks1, 0), (cameBack - away) / 100'000 + 120);
  EXPECT_LT(end(blocks1, 1), (midnight - 12 * kSecond) / 100'000);  // the first run's end
  EXPECT_EQ(end(blocks1, 2), midnightIndex);
  // A record for each run, at its first sample, each with its own run's UUID; the second
  // day's at midnight with the second run's.
  const QJsonObject records1 = first["metadata"].toObject(), records2 = second["metadata"].toObject();
  ASSERT_EQ(records1.size(), 2);
  ASSERT_EQ(records2.size(), 1);
  QStringList samples = records1.keys();
  std::sort(samples.begin(), samples.end(), [](const QString& a, const QString& b) { return a.toLongLong() < b.toLongLong(); });
  EXPECT_LE(samples[0].toLongLong(), start(blocks1, 0));
  EXPECT_GT(samples[1].toLongLong(), end(blocks1, 1));
  EXPECT_LE(samples[1].toLongLong(), start(blocks1, 2));
  const QString uuid1 = ValueOf(records1[samples[0]].toObject(), "uuid_str").toString();
  const QString uuid2 = ValueOf(records1[samples[1]].toObject(), "uuid_str").toString();
  EXPECT_NE(uuid1, uuid2);
  EXPECT_EQ(records2.begin().key().toLongLong(), midnightIndex);
  EXPECT_EQ(ValueOf(records2.begin()->toObject(), "uuid_str").toString(), uuid2);
  // The second day goes on from midnight, the phase running on across it without a sample
  // lost or doubled.
  const QJsonArray blocks2 = second["block_fits"].toArray();
  ASSERT_EQ(blocks2.size(), 1);
  EXPECT_EQ(start(blocks2, 0), midnightIndex);
  EXPECT_GT(blocks2[0].toObject()["length"].toInt(), 40);
  for (int k = 0; k < 3; ++k) {
    const double last = blocks1[2].toObject()["last_phase"].toArray()[k].toDouble();
    const double next = blocks2[0].toObject()["first_phase"].toArray()[k].toDouble();
    EXPECT_NEAR(std::remainder(next - last - 2 * M_PI * offsets[k] / 10, 2 * M_PI), 0, 0.01) << kChannels[k].name;
  }

  // render reads the first day back: a subchannel by name (its peaks at the carrier's RF)
  // and all three stacked (at 80 Hz, whose ticks the day's short stretches hold).
  const auto render = [&](const std::vector<std::string>& words) {
    std::vector<std::string> all = {QUENMARK_BIN, "render", "--quiet"};
    all.insert(all.end(), words.begin(), words.end());
    const pid_t pid = quenmark::testing::StartProcess(all, (root_ / "render.out").string(),
                                                      (root_ / "render.err").string(),
                                                      {{"QT_QPA_PLATFORM", "offscreen"}});
    return Wait(pid, std::chrono::seconds(60));
  };
  const fs::path one = root_ / "chu.png", peaks = root_ / "chu.csv", stack = root_ / "all.png";
  ASSERT_EQ(render({"--span", "80", "--subchannel", "CHU", "--peaks", peaks.string(), "-o", one.string(), "--", dataset1.string()}), 0)
      << text("render.err");
  const std::vector<double> rendered = DayPeaks(peaks);
  EXPECT_GE(rendered.size(), 10u);
  for (double p : rendered) EXPECT_NEAR(p, kChannels[1].Hz(), 0.05);
  ASSERT_EQ(render({"--span", "80", "--channels", "all", "-o", stack.string(), "--", dataset1.string()}), 0) << text("render.err");
  const QImage single(QString::fromStdString(one.string())), stacked(QString::fromStdString(stack.string()));
  ASSERT_FALSE(single.isNull());
  // (As wide as the longest title over so few columns: the stack's names each band.)
  EXPECT_EQ(stacked.height(), 3 * single.height());
}

// Each refused before anything is opened or written: one line naming what is wrong.
TEST_F(CaptureChannelsTest, ABadChannelSectionIsOneLineAndWritesNothing) {
  const std::string sdr = "[sdr]\ndevice=driver=qmtest\nrate=1000000\n";
  const struct {
    std::string sections, says;
    std::vector<std::string> options = {};
  } cases[] = {
      {sdr + "[channel A]\ncentre=1000\n", "[channel A]: rf= is missing"},
      {sdr + "[channel A]\nrf=5000000\ncentre=5000\n", "[channel A] centre=5000"},
      {sdr + "[channel A]\nrf=5000000\nport=COM2\n", "[channel A] port=COM2: not a channel's key"},
      {sdr + "[channel A]\nrf=5000000\n[channel a]\nrf=6000000\n", "is named twice"},
      {sdr + "[channel A/B]\nrf=5000000\n", "needs a name"},
      {sdr + "[channel A]\nrf=5000000\n[channel FAR]\nrf=9000000\n", "the channel FAR (rf=9000000 Hz) is outside"},
      {"[channel A]\nrf=5000000\n", "needs the receiver"},
      {"[sdr]\nrate=1000000\n[channel A]\nrf=5000000\n", "device= is missing"},
      // A port would be a second receiver, left unused.
      {"port=COM2\n" + sdr + "[channel A]\nrf=5000000\n",
       "station.ini: [capture] port=COM2 and [channel A] cannot go together"},
      {sdr + "[channel A]\nrf=5000000\n", "--port sim and [channel A] cannot go together", {"--port", "sim"}},
      // Without rate= the bands are checked at the rate the device takes (here at most 250 kS/s).
      {"[station]\ncallsign=N0CALL\ngrid=EM38ww\n[sdr]\ndevice=driver=qmtest,max_rate=250000\n"
       "[channel A]\nrf=5000000\n[channel FAR]\nrf=5300000\n",
       "the channel FAR (rf=5300000 Hz) is outside its span at 250000 samples/s"},
  };
  for (const auto& c : cases) {
    std::ofstream(ini_) << "[capture]\noutput=" << out_.string() << "\n" << c.sections;
    std::vector<std::string> words = {"--config", ini_.string()};
    words.insert(words.end(), c.options.begin(), c.options.end());
    EXPECT_EQ(Wait(Launch(words)), 1) << c.sections;
    const std::string err = Stderr();
    EXPECT_NE(err.find(c.says), std::string::npos) << err;
    EXPECT_EQ(std::count(err.begin(), err.end(), '\n'), 1) << err;
    EXPECT_TRUE(Written().empty()) << c.sections;
  }
}

}  // namespace
}  // namespace cli
