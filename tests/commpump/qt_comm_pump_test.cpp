#include "qt_comm_pump.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <unistd.h>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "link_test_support.h"
#include "pty_pair.h"
#include "serial_link.h"

namespace dsplink::test {
namespace {

using ByteList = std::vector<std::uint8_t>;

// Runs the event loop, waiting for events, until done() holds or a guard time has passed.
template <typename Done>
bool WaitUntil(Done done) {
  constexpr qint64 kGuard = 5000;  // [ms] ends only a test that has failed
  QTimer tick;                     // so that every wait ends
  tick.start(100);
  QElapsedTimer elapsed;
  elapsed.start();
  while (!done() && elapsed.elapsed() < kGuard)
    QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
  return done();
}

// The stream of samples 0..count-1, sample k being I = k, Q = -k.
ByteList NumberedSamples(int count) {
  ByteList bytes;
  const auto word = [&bytes](std::int32_t w, std::uint8_t marker) {
    const auto bits = static_cast<std::uint32_t>(w) & 0xFFFFFF;
    for (int shift : {18, 12, 6}) bytes.push_back(static_cast<std::uint8_t>((bits >> shift) & 63));
    bytes.push_back(static_cast<std::uint8_t>(marker | (bits & 63)));
  };
  for (int k = 0; k < count; ++k) {
    word(k, 0x40);
    word(-k, 0x80);
  }
  return bytes;
}

// Whether the window's rings hold samples 0..count-1 as NumberedSamples sent them.
::testing::AssertionResult HoldsNumberedSamples(const SampleStream& stream, int count) {
  if (stream.SampleIndex() < count)
    return ::testing::AssertionFailure() << stream.SampleIndex() << " samples, not " << count;
  for (int k = 0; k < count; ++k) {
    if (stream.SampleI()[k] != k || stream.SampleQ()[k] != -k)
      return ::testing::AssertionFailure() << "sample " << k << " is " << stream.SampleI()[k]
                                           << ", " << stream.SampleQ()[k];
  }
  return ::testing::AssertionSuccess();
}

// Services a pump may run in `elapsed` [ms] when it rests between them, and a few more for
// opening the port and starting the stream.
long BatchedServices(qint64 elapsed) {
  return elapsed / kPumpBatchInterval + 3;
}

// A board stand-in on real time: byte i of `bytes` arrives at start + i * kByteTime, and
// NextEventTime names each arrival, as the simulated board names its line events.
class PacedDevice final : public platform::SerialDevice {
 public:
  static constexpr platform::Micros kByteTime = 521;  // [µs] a byte at 19200 bit/s
  PacedDevice(platform::Clock& clock, ByteList bytes)
      : clock_(clock), bytes_(std::move(bytes)), start_(clock.Now()) {}

  bool SetLineRate(std::uint32_t) override { return true; }
  std::uint32_t LineRate() const override { return 19200; }
  bool SetDtrRts(bool) override { return false; }
  std::size_t Read(std::uint8_t* data, std::size_t max) override {
    const std::size_t due = std::min(Due(), bytes_.size());
    std::size_t n = 0;
    while (n < max && next_ < due) data[n++] = bytes_[next_++];
    return n;
  }
  std::size_t Write(const std::uint8_t*, std::size_t count) override { return count; }
  std::size_t OutputPending() override { return 0; }
  void DiscardInput() override {}
  void DiscardOutput() override {}
  bool TakeBreak() override { return false; }
  std::optional<platform::Micros> NextEventTime() override {
    const std::size_t due = Due();
    if (due >= bytes_.size()) return std::nullopt;
    return start_ + static_cast<platform::Micros>(due) * kByteTime;
  }
  void WaitForInput(platform::Micros) override {}
  bool HungUp() const override { return false; }
  bool TakeHangUp() override { return false; }
  bool IsOpen() const override { return true; }
  void Close() override {}

 private:
  std::size_t Due() const {
    return static_cast<std::size_t>((clock_.Now() - start_) / kByteTime + 1);
  }
  platform::Clock& clock_;
  ByteList bytes_;
  platform::Micros start_;
  std::size_t next_ = 0;
};

// The test holds the master side of a pseudo-terminal; the port COM1 is its slave side.
class PumpTest : public ::testing::Test {
 protected:
  PumpTest() : app_(argc_, argv_), factory_(clock_), link_(driver_) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
    char name[128] = {};
    if (master_ >= 0 && grantpt(master_) == 0 && unlockpt(master_) == 0)
      ptsname_r(master_, name, sizeof name);
    ports_.Map(name, "", "", "");
  }
  ~PumpTest() override { CloseMaster(); }

  void CloseMaster() {
    if (master_ >= 0) ::close(master_);
    master_ = -1;
  }
  void WriteMaster(const ByteList& bytes) {
    ASSERT_EQ(::write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
  }
  ByteList ReadMaster(std::size_t count) {
    ByteList got;
    while (got.size() < count) {
      // Keep the pump's loop turning while waiting for what it should send.
      QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
      pollfd p{master_, POLLIN, 0};
      if (::poll(&p, 1, 10) <= 0) continue;
      std::uint8_t buffer[256];
      const ssize_t n = ::read(master_, buffer, sizeof buffer);
      if (n > 0) got.insert(got.end(), buffer, buffer + n);
      if (++turns_ > 1000) break;
    }
    return got;
  }
  // Runs the event loop until done() holds (the pump rests between services, so this
  // waits rather than counting turns).
  template <typename Done>
  bool RunUntil(Done done) {
    return WaitUntil(done);
  }

  int argc_ = 1;
  char arg0_[8] = "test";
  char* argv_[2] = {arg0_, nullptr};
  QCoreApplication app_;
  platform::SteadyClock clock_;
  PortMap ports_;
  platform::DeviceFactory factory_;
  CommDriver driver_{factory_, ports_.AppDir()};
  SerialLink link_;
  int master_ = -1;
  int turns_ = 0;
};

TEST_F(PumpTest, ASinkDeliversNotificationsAsQueuedCalls) {
  QtCommPump pump(driver_);
  std::vector<Notification> seen;
  const NotifySink sink = pump.MakeSink([&](int id, std::uint16_t f) { seen.push_back({id, f}); });
  sink(2, CN_RECEIVE | CN_TRANSMIT);
  EXPECT_TRUE(seen.empty()) << "not called from inside the sink";
  QCoreApplication::processEvents();
  EXPECT_EQ(seen, (std::vector<Notification>{{2, CN_RECEIVE | CN_TRANSMIT}}));
}

TEST_F(PumpTest, SamplesArriveAndCommandsLeaveThroughTheEventLoop) {
  ASSERT_GE(master_, 0);
  QtCommPump pump(driver_);
  link_.SetNotifySink(pump.MakeSink([this](int, std::uint16_t f) { link_.WMCommNotify(f); }));
  ASSERT_EQ(link_.Open(), std::nullopt) << link_.LastError();
  link_.StartStream();
  EXPECT_TRUE(pump.Watching());

  ByteList stream;
  for (std::uint8_t k = 0; k < 4; ++k) {
    const ByteList s = {0x3F, 0x3F, 0x3F, static_cast<std::uint8_t>(0x40 | k),
                        0x00, 0x00, 0x00, static_cast<std::uint8_t>(0x80 | k)};
    stream.insert(stream.end(), s.begin(), s.end());
  }
  WriteMaster(stream);
  EXPECT_TRUE(RunUntil([&] { return link_.Stream().SampleIndex() == 4; }));
  EXPECT_EQ(link_.Stream().SampleI()[3], -61);
  EXPECT_EQ(link_.Stream().SampleQ()[3], 3);

  for (std::uint8_t b : {0x08, 0x00, 0x00, 0x40, 0x80, 0xC7}) link_.QueueByte(b);
  EXPECT_EQ(ReadMaster(6), (ByteList{0x08, 0x00, 0x00, 0x40, 0x80, 0xC7}));
}

TEST_F(PumpTest, AHangUpIsReportedOnceAndKeepsNoCoreBusy) {
  ASSERT_GE(master_, 0);
  QtCommPump pump(driver_);
  link_.SetNotifySink(pump.MakeSink([this](int, std::uint16_t f) { link_.WMCommNotify(f); }));
  ASSERT_EQ(link_.Open(), std::nullopt) << link_.LastError();
  link_.StartStream();
  ASSERT_TRUE(pump.Watching());

  CloseMaster();
  int reports = 0;
  EXPECT_TRUE(RunUntil([&] {
    reports += driver_.TakeHangUp(link_.CommId()) ? 1 : 0;
    return reports > 0;
  }));
  EXPECT_FALSE(pump.Watching()) << "the dead descriptor is no longer watched";

  // A notifier left on the dead descriptor would fire on every turn of the loop.
  const long before = pump.ServiceCount();
  for (int turn = 0; turn < 2000; ++turn) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    reports += driver_.TakeHangUp(link_.CommId()) ? 1 : 0;
  }
  EXPECT_LE(pump.ServiceCount() - before, 2);
  EXPECT_EQ(reports, 1);

  // Commands to the dead port are taken and dropped; nothing waits on them.
  for (std::uint8_t b : {0x08, 0x00, 0x00, 0x40}) link_.QueueByte(b);
  for (int turn = 0; turn < 100; ++turn) QCoreApplication::processEvents();
  EXPECT_EQ(link_.Queue().Count(), 0);
}

TEST_F(PumpTest, TheNotifierFollowsTheDescriptorWhenThePortChanges) {
  ASSERT_GE(master_, 0);
  testsupport::PtyPair secondPty;
  ASSERT_TRUE(secondPty.ok());
  const int second = secondPty.master();
  const std::string name = secondPty.slave();
  char first[128];
  ASSERT_EQ(ptsname_r(master_, first, sizeof first), 0);
  ports_.Map(first, name, "", "");

  QtCommPump pump(driver_);
  link_.SetNotifySink(pump.MakeSink([this](int, std::uint16_t f) { link_.WMCommNotify(f); }));
  ASSERT_EQ(link_.Open(), std::nullopt) << link_.LastError();
  link_.StartStream();
  link_.SetPortName("COM2");
  ASSERT_EQ(link_.Reopen(), std::nullopt) << link_.LastError();
  EXPECT_TRUE(pump.Watching());

  const ByteList sample = {0, 0, 0, 0x45, 0, 0, 0, 0x86};
  ByteList twice = sample;
  twice.insert(twice.end(), sample.begin(), sample.end());
  ASSERT_EQ(::write(second, twice.data(), twice.size()), 16);
  EXPECT_TRUE(RunUntil([&] { return link_.Stream().SampleIndex() == 2; }));
  EXPECT_EQ(link_.Stream().SampleQ()[1], 6);

  link_.Close({});
  EXPECT_FALSE(pump.Watching());
  secondPty.CloseMaster();
}

TEST_F(PumpTest, BytesTricklingInOnATerminalAreServicedInBatches) {
  ASSERT_GE(master_, 0);
  QtCommPump pump(driver_);
  link_.SetNotifySink(pump.MakeSink([this](int, std::uint16_t f) { link_.WMCommNotify(f); }));
  ASSERT_EQ(link_.Open(), std::nullopt) << link_.LastError();
  link_.StartStream();

  // One byte a millisecond, each a readiness event of its own; it goes on beyond the
  // samples looked at, as a stream does, so that the last ones reach the 16-byte mark.
  constexpr int kSamples = 50;
  const ByteList stream = NumberedSamples(2 * kSamples);
  std::size_t sent = 0;
  QTimer writer;
  writer.setTimerType(Qt::PreciseTimer);
  QObject::connect(&writer, &QTimer::timeout, [&] {
    if (sent < stream.size()) WriteMaster({stream[sent++]});
  });
  QElapsedTimer elapsed;
  elapsed.start();
  writer.start(1);
  EXPECT_TRUE(WaitUntil([&] { return link_.Stream().SampleIndex() >= kSamples; }));
  EXPECT_TRUE(HoldsNumberedSamples(link_.Stream(), kSamples));
  EXPECT_LE(pump.ServiceCount(), BatchedServices(elapsed.elapsed()));
}

TEST(PumpOnPacedDevice, LineEventsOfASimulatedBoardAreServicedInBatches) {
  int argc = 1;
  char arg0[] = "test";
  char* argv[] = {arg0, nullptr};
  QCoreApplication app(argc, argv);
  platform::SteadyClock clock;
  constexpr int kSamples = 60;  // 480 bytes, 250 ms on the line; the stream goes on after them
  platform::DeviceFactory factory(
      clock, [](const std::string&, platform::Clock& c, std::string&) {
        return std::make_unique<PacedDevice>(c, NumberedSamples(2 * kSamples));
      });
  PortMap ports;
  ports.Map("sim", "", "", "");
  CommDriver driver(factory, ports.AppDir());
  SerialLink link(driver);
  QtCommPump pump(driver);
  link.SetNotifySink(pump.MakeSink([&link](int, std::uint16_t f) { link.WMCommNotify(f); }));
  QElapsedTimer elapsed;
  elapsed.start();
  ASSERT_EQ(link.Open(), std::nullopt) << link.LastError();
  link.StartStream();

  WaitUntil([&] { return link.Stream().SampleIndex() >= kSamples; });
  EXPECT_TRUE(HoldsNumberedSamples(link.Stream(), kSamples));
  EXPECT_LE(pump.ServiceCount(), BatchedServices(elapsed.elapsed()));
}

// Without a Qt loop: the driver's own wait, on a virtual clock, over a port that hung up.
TEST(CommDriverWait, ADeadPortIsWaitedOnNotSpunOn) {
  PortMap ports;
  testsupport::PtyPair pty;
  ASSERT_TRUE(pty.ok());
  ports.Map(pty.slave(), "", "", "");
  platform::VirtualClock clock;
  platform::DeviceFactory factory(clock);
  CommDriver driver(factory, ports.AppDir());
  const int id = driver.OpenComm("COM1", kQueueSize, kQueueSize);
  ASSERT_EQ(id, 0) << driver.LastError();
  pty.CloseMaster();

  int reports = 0;
  const platform::Micros start = clock.Now();
  constexpr int kTurns = 1000;
  constexpr platform::Micros kTimeout = 10'000;  // [µs]
  for (int turn = 0; turn < kTurns; ++turn) {
    driver.WaitForEvent(kTimeout);
    reports += driver.TakeHangUp(id) ? 1 : 0;
  }
  EXPECT_EQ(reports, 1);
  EXPECT_EQ(driver.PollDescriptor(), -1);
  // Every wait after the hang-up lasted its whole time-out on the clock.
  EXPECT_GE(clock.Now() - start, (kTurns - 1) * kTimeout);
}

}  // namespace
}  // namespace dsplink::test
