/*
 * Exercises the serial device against pseudo-terminals: the test plays the far end through the
 * master descriptor while the device under test holds the slave by its path. Bytes written to the
 * master pass through the kernel's terminal layer, which adds the PARMRK marks that the device's
 * parser has to undo again. Line settings are read back through the master too, since on Linux
 * that shows the slave's termios. The parser is also tested alone, on hand-made reads split at
 * awkward places. Closing the master is how the tests produce a hang-up.
 */
#include "posix_serial_device.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <array>
#include <string>
#include <vector>

#include "clock.h"
#include "pty_pair.h"
#include "termios_rate.h"

namespace platform {
namespace {

using testsupport::PtyPair;

// Collects input until count bytes are there or 200 turns have passed, which at 100'000 µs a turn
// is at most about 20 s of waiting. One read returns at most 64 bytes, so 256 bytes take at least
// four turns. The result may hold more than count bytes, so comparing it with the expected bytes
// also catches extra ones that came with the last read.
std::vector<std::uint8_t> ReadDevice(PosixSerialDevice& device, std::size_t count) {
  std::vector<std::uint8_t> got;
  for (int turns = 0; got.size() < count && turns < 200; ++turns) {
    device.WaitForInput(100'000);
    std::uint8_t buffer[64];
    const std::size_t n = device.Read(buffer, sizeof buffer);
    got.insert(got.end(), buffer, buffer + n);
  }
  return got;
}

// Returns null when the open fails. The EXPECT only records the failure and lets the test run on,
// so callers must ASSERT the pointer before they use it.
std::unique_ptr<PosixSerialDevice> OpenSlave(const PtyPair& pty) {
  std::string error;
  auto device = PosixSerialDevice::Open(pty.slave(), error);
  EXPECT_TRUE(device) << error;
  return device;
}

// One parser takes the reads of a case in turn, so a mark cut off at the end of one read must be
// finished by the next. Take {0x15, 0xFF}, {0x24}: the first read can yield only 0x15, as 0xFF may
// begin a mark. The second read then owes 0xFF and 0x24 but has room for one byte, so the other
// stays in the parser until TakeHeld.
TEST(ParmrkParser, UndoesMarksAcrossSplitReads) {
  struct Case {
    const char* name;
    std::vector<std::vector<std::uint8_t>> reads;
    std::vector<std::uint8_t> expected;
    bool breakSeen;
  };
  const std::vector<Case> cases = {
      {"plain bytes", {{0x01, 0x7F, 0x80}}, {0x01, 0x7F, 0x80}, false},
      {"data 0xFF", {{0xFF, 0xFF}}, {0xFF}, false},
      {"data 0xFF split", {{0x10, 0xFF}, {0xFF, 0x11}}, {0x10, 0xFF, 0x11}, false},
      {"break", {{0xFF, 0x00, 0x00}}, {0x00}, true},
      {"break split in three", {{0xFF}, {0x00}, {0x00}}, {0x00}, true},
      {"break among data", {{0x41, 0xFF, 0x00}, {0x00, 0x42}}, {0x41, 0x00, 0x42}, true},
      {"byte with a line error", {{0xFF, 0x00, 0x37}}, {0x37}, false},
      {"stray mark keeps both bytes", {{0xFF, 0x41}}, {0xFF, 0x41}, false},
      {"two 0xFF in a row", {{0xFF, 0xFF, 0xFF}, {0xFF}}, {0xFF, 0xFF}, false},
      // Two bytes out for the one read: the second waits for room.
      {"stray mark split from its byte", {{0x15, 0xFF}, {0x24}}, {0x15, 0xFF, 0x24}, false},
      {"stray mark split, more after", {{0xFF}, {0x41, 0x42, 0xFF}, {0xFF, 0x43}},
       {0xFF, 0x41, 0x42, 0xFF, 0x43}, false},
      {"two stray marks split", {{0xFF}, {0x41, 0xFF}, {0x42}}, {0xFF, 0x41, 0xFF, 0x42}, false},
  };
  constexpr std::uint8_t kGuard = 0xA5;
  for (const Case& c : cases) {
    ParmrkParser parser;
    std::vector<std::uint8_t> out;
    for (const auto& read : c.reads) {
      // Decoded in place, with a guard byte just past the read.
      std::vector<std::uint8_t> buffer = read;
      buffer.push_back(kGuard);
      const std::size_t n = parser.Parse(buffer.data(), read.size(), buffer.data());
      ASSERT_LE(n, read.size()) << c.name << ": the output ran ahead of the input";
      EXPECT_EQ(buffer.back(), kGuard) << c.name << ": written past the read";
      out.insert(out.end(), buffer.begin(), buffer.begin() + static_cast<long>(n));
    }
    // Bytes that found no room in the last read come out here, after the parsed ones, so that the
    // order is kept.
    std::uint8_t rest[4];
    const std::size_t held = parser.TakeHeld(rest, sizeof rest);
    out.insert(out.end(), rest, rest + held);
    EXPECT_EQ(out, c.expected) << c.name;
    // The break flag is taken only after the last read of the case, so it must outlast the Parse
    // calls that follow the break.
    EXPECT_EQ(parser.TakeBreak(), c.breakSeen) << c.name;
    EXPECT_FALSE(parser.TakeBreak()) << c.name << ": a break is reported once";
  }
}

TEST(PosixSerialDevice, CarriesEveryByteValueBothWays) {
  PtyPair pty;
  ASSERT_FALSE(pty.slave().empty());
  auto device = OpenSlave(pty);
  ASSERT_TRUE(device);

  std::vector<std::uint8_t> all(256);
  // Runs from 0xFF down to 0x00, so a byte that starts a mark comes first and a zero comes last.
  for (int i = 0; i < 256; ++i) all[i] = static_cast<std::uint8_t>(255 - i);
  ASSERT_EQ(::write(pty.master(), all.data(), all.size()), 256);
  EXPECT_EQ(ReadDevice(*device, all.size()), all);
  EXPECT_FALSE(device->TakeBreak());

  // The way out must be just as transparent: with output processing on, the terminal could turn
  // 0x0A into two bytes.
  EXPECT_EQ(device->Write(all.data(), all.size()), all.size());
  EXPECT_EQ(pty.ReadMaster(all.size()), all);

  // Data that looks like a break mark must come through as data.
  const std::vector<std::uint8_t> lookalike = {0xFF, 0x00, 0x00, 0xFF, 0xFF, 0x00};
  // With PARMRK set the terminal doubles a 0xFF that is data. The first three bytes thus arrive as
  // FF FF 00 00, while a true break arrives as FF 00 00.
  ASSERT_EQ(::write(pty.master(), lookalike.data(), lookalike.size()), 6);
  EXPECT_EQ(ReadDevice(*device, lookalike.size()), lookalike);
  EXPECT_FALSE(device->TakeBreak());
}

TEST(PosixSerialDevice, PutsTheLineInRawModeWithBreakMarks) {
  PtyPair pty;
  auto device = OpenSlave(pty);
  ASSERT_TRUE(device);
  termios t{};
  // The master descriptor reports the settings of the slave, so this sees what the device set
  // without any help from the device.
  ASSERT_EQ(::tcgetattr(pty.master(), &t), 0);
  EXPECT_EQ(t.c_cflag & CSIZE, static_cast<tcflag_t>(CS8));
  EXPECT_EQ(t.c_cflag & (PARENB | CSTOPB | CRTSCTS), 0u);
  EXPECT_NE(t.c_cflag & CLOCAL, 0u);
  EXPECT_NE(t.c_cflag & CREAD, 0u);
  // A break is delivered as the mark FF 00 00 only with PARMRK set and both IGNBRK and BRKINT
  // clear. Otherwise it would be dropped, or would flush the queues.
  EXPECT_NE(t.c_iflag & PARMRK, 0u);
  // IXON would swallow the data bytes 0x11 and 0x13, and ISTRIP would cut off the top bit.
  EXPECT_EQ(t.c_iflag & (BRKINT | IGNBRK | IGNPAR | INPCK | IXON | IXOFF | ISTRIP), 0u);
  EXPECT_EQ(t.c_lflag & (ICANON | ECHO | ISIG), 0u);
  EXPECT_EQ(t.c_oflag & OPOST, 0u);
}

TEST(PosixSerialDevice, SetsAnyRateTheDriverTakes) {
  PtyPair pty;
  auto device = OpenSlave(pty);
  ASSERT_TRUE(device);
  const std::array<std::pair<std::uint32_t, speed_t>, 7> rates{{{1200, B1200},
                                                                {9600, B9600},
                                                                {19200, B19200},
                                                                {38400, B38400},
                                                                {57600, B57600},
                                                                {115200, B115200},
                                                                {300, B300}}};
  for (const auto& [rate, speed] : rates) {
    EXPECT_TRUE(device->SetLineRate(rate)) << rate;
    EXPECT_EQ(device->LineRate(), rate);
    termios t{};
    ASSERT_EQ(::tcgetattr(pty.master(), &t), 0);
    EXPECT_EQ(cfgetospeed(&t), speed) << rate;
    EXPECT_EQ(cfgetispeed(&t), speed) << rate;
  }
  // Rates without a B-constant go through termios2; the far side sees them exactly.
  for (const std::uint32_t rate : {28'800u, 12'345u, 19'201u, 250'000u, 300u}) {
    EXPECT_TRUE(device->SetLineRate(rate)) << rate;
    EXPECT_EQ(device->LineRate(), rate);
    EXPECT_EQ(ReadTermiosRate(pty.master()), rate);
  }
  // Zero must not reach the driver as a speed: B0 asks termios to drop the modem lines.
  EXPECT_FALSE(device->SetLineRate(0));
  EXPECT_EQ(device->LineRate(), 300u) << "a refused rate keeps the old one";
  EXPECT_EQ(ReadTermiosRate(pty.master()), 300u);
}

// A clock that notes, at each wait, the rate the line then runs at.
class LineWatchingClock final : public Clock {
 public:
  explicit LineWatchingClock(int master) : master_(master) {}
  Micros Now() const override { return inner_.Now(); }
  Micros TimeOfDay() const override { return inner_.TimeOfDay(); }
  // The entry is made before the inner clock moves, so length is the time still to wait and rate
  // is what the line runs at when the wait begins. A rate that cannot be read is noted as 0.
  void SleepUntil(Micros t) override {
    waits.push_back({t - inner_.Now(), ReadTermiosRate(master_).value_or(0)});
    inner_.SleepUntil(t);
  }
  bool IsVirtual() const override { return true; }
  struct Wait {
    Micros length;       // [µs]
    std::uint32_t rate;  // [bit/s] of the line during the wait
  };
  std::vector<Wait> waits;

 private:
  int master_;
  VirtualClock inner_;
};

// The expected wait is 17 × 10 bits / 1200 bit/s = 141,666.7 µs, rounded up so that the last bit
// is out. The clock is declared before the device, which is given its address, so it is destroyed
// after it.
TEST(PosixSerialDevice, RateChangesWaitForTheFifoAtTheOldRate) {
  PtyPair pty;
  LineWatchingClock clock(pty.master());
  std::string error;
  auto device = PosixSerialDevice::Open(pty.slave(), error, &clock);
  ASSERT_TRUE(device) << error;
  ASSERT_TRUE(device->SetLineRate(1200));
  EXPECT_TRUE(clock.waits.empty()) << "nothing was written: nothing to wait for";

  const std::uint8_t end[] = {0x05};
  ASSERT_EQ(device->Write(end, 1), 1u);
  ASSERT_TRUE(device->SetLineRate(57'600));
  ASSERT_EQ(clock.waits.size(), 1u);
  // 17 characters (FIFO and shift register) of 10 bits at 1200 bit/s, before the change.
  EXPECT_EQ(clock.waits[0].length, 141'667);
  // 1200 here proves the order: had the new rate been set before the wait, the clock would have
  // seen 57,600 and the queued byte would have gone out garbled on a real line.
  EXPECT_EQ(clock.waits[0].rate, 1200u);
  EXPECT_EQ(ReadTermiosRate(pty.master()), 57'600u);
  EXPECT_EQ(pty.ReadMaster(1), std::vector<std::uint8_t>{0x05});

  ASSERT_TRUE(device->SetLineRate(19'200));
  EXPECT_EQ(clock.waits.size(), 1u) << "no write since the last wait";
}

// A pseudo-terminal has no DTR or RTS to set, so both calls return false. That failure must not
// close the port or count as a hang-up, which the write afterwards shows.
TEST(PosixSerialDevice, ModemLinesFailQuietlyOnAPseudoTerminal) {
  PtyPair pty;
  auto device = OpenSlave(pty);
  ASSERT_TRUE(device);
  EXPECT_FALSE(device->SetDtrRts(true));
  EXPECT_FALSE(device->SetDtrRts(false));
  const std::uint8_t b[] = {0x5A};
  EXPECT_EQ(device->Write(b, 1), 1u);
  EXPECT_EQ(pty.ReadMaster(1), std::vector<std::uint8_t>{0x5A});
  EXPECT_EQ(device->OutputPending(), 0u);
}

TEST(PosixSerialDevice, DiscardInputDropsWhatWaits) {
  PtyPair pty;
  auto device = OpenSlave(pty);
  ASSERT_TRUE(device);
  // The last byte, 0xFF, reaches the device as a pair. If half of it outlived the discard, it
  // would join the fresh 0xFF below and spoil the decoding.
  const std::uint8_t stale[] = {1, 2, 3, 0xFF};
  ASSERT_EQ(::write(pty.master(), stale, sizeof stale), 4);
  // Waits for the stale bytes to arrive, as a discard made too early would leave them to be read
  // later.
  device->WaitForInput(1'000'000);
  device->DiscardInput();
  const std::uint8_t fresh[] = {0xFF, 9};
  ASSERT_EQ(::write(pty.master(), fresh, sizeof fresh), 2);
  EXPECT_EQ(ReadDevice(*device, 2), (std::vector<std::uint8_t>{0xFF, 9}));
}

TEST(PosixSerialDevice, HangUpIsReportedOnceAndThenActsClosed) {
  PtyPair pty;
  auto device = OpenSlave(pty);
  ASSERT_TRUE(device);
  EXPECT_GE(device->PollDescriptor(), 0);
  pty.CloseMaster();

  int reports = 0;
  std::uint8_t buffer[16];
  // Every turn of this loop must come back at once once the far end is gone; a device that
  // kept waiting would make it take 50 s.
  for (int turn = 0; turn < 500; ++turn) {
    device->WaitForInput(100'000);
    EXPECT_EQ(device->Read(buffer, sizeof buffer), 0u);
    if (device->TakeHangUp()) ++reports;
  }
  // TakeHangUp hands the event out once, while HungUp keeps answering true.
  EXPECT_EQ(reports, 1);
  EXPECT_TRUE(device->HungUp());
  EXPECT_FALSE(device->IsOpen());
  // poll() skips entries with a negative descriptor, so a caller can go on passing this value
  // after the hang-up.
  EXPECT_EQ(device->PollDescriptor(), -1);
  const std::uint8_t out[] = {1, 2, 3};
  EXPECT_EQ(device->Write(out, 3), 0u) << "a write to a dead port fails";
  EXPECT_FALSE(device->SetLineRate(9600));
}

// No wait or read comes before the write here, so Write itself has to recognise the dead line and
// record the hang-up, besides returning 0.
TEST(PosixSerialDevice, AWriteIsTheFirstToFindTheHangUp) {
  PtyPair pty;
  auto device = OpenSlave(pty);
  ASSERT_TRUE(device);
  pty.CloseMaster();
  const std::uint8_t out[] = {1, 2, 3};
  EXPECT_EQ(device->Write(out, 3), 0u);
  EXPECT_TRUE(device->HungUp());
  EXPECT_TRUE(device->TakeHangUp());
}

// The paths fail in different ways: one does not exist, one is a directory, and the two devices
// can be opened but take no terminal settings. The error must name the path in each case.
TEST(PosixSerialDevice, RefusesWhatIsNotATerminal) {
  for (const char* path : {"/nonexistent/port", "/dev/null", "/tmp", "/dev/zero"}) {
    std::string error;
    EXPECT_EQ(PosixSerialDevice::Open(path, error), nullptr) << path;
    EXPECT_NE(error.find(path), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace platform
