// The simulated board at its serial line, on a virtual clock: line timing, reset, the rate
// handshake, the transmit FIFO, waiting, trace and dump files, options, and the program run
// after a start.

#include "simulated_board.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "device_factory.h"
#include "program_id.h"

namespace board {
namespace {

using Bytes = std::vector<std::uint8_t>;
constexpr double kLoadRate57600 = 625000.0 / 11;  // [bit/s] for D = 10

// The suite name, test name and process id together keep test processes running side by side out
// of each other's files. It needs a running test, since current_test_info() is null outside one.
// The caller removes the directory.
std::filesystem::path TempDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  auto dir = std::filesystem::temp_directory_path() /
             (std::string("board_test_") + info->test_suite_name() + "_" + info->name() + "_" +
              std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  return dir;
}

// A file that can't be opened gives an empty string, so a missing file shows up as a failed
// comparison in the test.
std::string ReadText(const std::filesystem::path& p) {
  std::ifstream in(p);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// Writes all bytes, waiting (on the board's clock) whenever the FIFO is full.
void SendAll(SimulatedBoard& b, const Bytes& bytes) {
  // Write may take only part of what it is offered, so done counts the bytes accepted so far. The
  // function returns once the last byte is queued, not once it is out on the line, which is why
  // callers follow it with Settle or a wait. Unread input must be cleared before a long send:
  // WaitForInput returns at once while input is there, so the clock would stand still and the FIFO
  // would not drain.
  std::size_t done = 0;
  while (done < bytes.size()) {
    done += b.Write(bytes.data() + done, bytes.size() - done);
    if (done < bytes.size()) b.WaitForInput(1'000'000);
  }
}

// Lets the board run until its line is quiet.
void Settle(SimulatedBoard& b, platform::VirtualClock& clock) {
  while (const auto t = b.NextEventTime()) clock.SleepUntil(*t);
}

// One Read without waiting, cut to the count it returns, so a quiet line gives an empty vector. It
// returns at most 1024 bytes, far more than the tests here let pile up.
Bytes ReadAll(SimulatedBoard& b) {
  Bytes out(1024);
  out.resize(b.Read(out.data(), out.size()));
  return out;
}

// Through the handshake at 57600 bit/s: board loading, host at the load rate.
void Handshake(SimulatedBoard& b, platform::VirtualClock& clock) {
  // The reset comes from the drop, so the lines have to go up first. Lowering lines that are
  // already down does nothing.
  b.SetDtrRts(true);
  b.SetDtrRts(false);
  b.SetLineRate(1200);
  // The rate value 0x000A is D = 10, giving 625000 / (10 + 1) = 56818 bit/s, about 1.4 % below the
  // host's 57600 and close enough for both sides to read each other.
  SendAll(b, {0x00, 0x0A});
  Settle(b, clock);
  // A failed ASSERT leaves only this helper, not the test that called it, so the test would go on
  // with the line still at 1200 bit/s.
  ASSERT_TRUE(b.TakeBreak());
  // The break is also received as a 0x00. Left in the input, it would stand in front of the start
  // acknowledgement and make the next wait for input return at once.
  b.DiscardInput();
  b.SetLineRate(57600);
}

// A block is a memory type (0 for P), the address and the word count, both high byte first, then
// three bytes per word, also high byte first. Here that is 5 + 4 * 3 = 17 bytes.
Bytes IdBlockLoad() {
  Bytes out{0, std::uint8_t(kProgramIdAddress >> 8), std::uint8_t(kProgramIdAddress), 0, 4};
  // The shift binds before the OR, so the major version lands in bits 16 to 23 above 0x0203: a
  // major version of 1 would give 0x010203.
  for (std::uint32_t w : {kProgramIdWords[0], kProgramIdWords[1], kProgramIdWords[2],
                          kProgramMajorVersion << 16 | 0x0203})
    out.insert(out.end(), {std::uint8_t(w >> 16), std::uint8_t(w >> 8), std::uint8_t(w)});
  return out;
}

TEST(SimulatedBoardTest, BytesTakeTenBitTimesAndTheRateValueIsAnsweredWithABreak) {
  // Starting at one second instead of zero shows that event times are absolute clock times, not
  // times since the board was made.
  platform::VirtualClock clock(1'000'000);
  SimulatedBoard b(clock, {});
  ASSERT_TRUE(b.SetLineRate(1200));
  EXPECT_EQ(b.Write(Bytes{0x00, 0x0A}.data(), 2), 2u);
  EXPECT_EQ(b.OutputPending(), 2u);
  // One byte at 1200 bit/s: 8333.3 µs.
  EXPECT_EQ(b.NextEventTime(), std::optional<platform::Micros>(1'008'334));
  clock.SleepUntil(1'008'334);
  EXPECT_EQ(b.OutputPending(), 1u);
  // Two frames take 16666.7 µs, rounded up once to 16667. Adding two rounded frames would give
  // 16668, so the fraction must be carried from byte to byte.
  clock.SleepUntil(1'016'667);
  EXPECT_EQ(b.OutputPending(), 0u);
  // Loading begins as soon as the second byte has ended, one frame before the break is complete.
  EXPECT_EQ(b.state(), BoardState::Loading);
  // The break lasts a frame at 1200 bit/s and reads as a 0x00.
  EXPECT_FALSE(b.TakeBreak());
  EXPECT_EQ(b.NextEventTime(), std::optional<platform::Micros>(1'025'000));
  clock.SleepUntil(1'025'000);
  // TakeBreak reports a break once and clears it, hence the false on the next call. The 0x00 that
  // came with it stays in the input until it is read.
  EXPECT_TRUE(b.TakeBreak());
  EXPECT_FALSE(b.TakeBreak());
  EXPECT_EQ(ReadAll(b), Bytes{0x00});
  EXPECT_EQ(b.NextEventTime(), std::nullopt);
}

TEST(SimulatedBoardTest, RateValueAtAnotherRateIsNotUnderstood) {
  platform::VirtualClock clock;
  SimulatedBoard b(clock, {});
  b.SetLineRate(57600);
  // The board listens at 1200 bit/s after power-up. All four bytes are 40 bits at 57600, about 694
  // µs, which is less than a single bit of 833 µs at 1200.
  SendAll(b, {0x00, 0x0A, 0x00, 0x0A});
  Settle(b, clock);
  EXPECT_EQ(b.state(), BoardState::Boot);
  EXPECT_FALSE(b.TakeBreak());
}

TEST(SimulatedBoardTest, AnyLinePulseResetsIntoTheBootStateWhenTheLinesDrop) {
  platform::VirtualClock clock;
  SimulatedBoard b(clock, {});
  Handshake(b, clock);
  // The header announces one P word at address 0, but its three data bytes never follow, so the
  // loader is left in the middle of a block when the reset comes.
  SendAll(b, {0, 0x00, 0x00, 0x00, 0x01});  // half a block
  Settle(b, clock);
  ASSERT_EQ(b.state(), BoardState::Loading);
  b.SetDtrRts(false);
  EXPECT_EQ(b.state(), BoardState::Loading) << "lines that were not up do not reset";
  b.SetDtrRts(true);
  EXPECT_EQ(b.state(), BoardState::Loading) << "the board goes on while the lines are up";
  b.SetDtrRts(false);  // no time at all in between
  EXPECT_EQ(b.state(), BoardState::Boot);
  b.SetLineRate(1200);
  // The new rate value is taken only if the reset has dropped the unfinished block and put the
  // board back to 1200 bit/s. Otherwise these two bytes would count as block data.
  SendAll(b, {0x00, 0x20});
  Settle(b, clock);
  EXPECT_EQ(b.state(), BoardState::Loading);
  EXPECT_TRUE(b.TakeBreak());
}

TEST(SimulatedBoardTest, TransmitFifoTakesSixteenBytes) {
  platform::VirtualClock clock;
  SimulatedBoard b(clock, {});
  const Bytes many(100, 0x55);
  EXPECT_EQ(b.Write(many.data(), many.size()), kTransmitFifo);
  EXPECT_EQ(b.Write(many.data(), many.size()), 0u);
  b.WaitForInput(1'000'000);  // wakes when the first byte is out
  // A byte counts as pending until its whole frame is out, so the one being sent still takes up a
  // place. Its end frees exactly one, which the next Write fills.
  EXPECT_EQ(b.OutputPending(), kTransmitFifo - 1);
  EXPECT_EQ(b.Write(many.data(), many.size()), 1u);
  b.DiscardOutput();
  EXPECT_EQ(b.OutputPending(), 1u);  // the byte on the line goes on
}

TEST(SimulatedBoardTest, WaitForOutputRoomSleepsUntilTheFifoTakesThatManyAgain) {
  platform::VirtualClock clock(0);
  SimulatedBoard b(clock, {});
  b.SetLineRate(1200);  // a frame of 8333.3 µs
  const Bytes many(100, 0x55);
  ASSERT_EQ(b.Write(many.data(), many.size()), kTransmitFifo);
  b.WaitForOutputRoom(5, 1'000'000);
  // Five frames are 5 * 8333.3 = 41666.7 µs, rounded up once at the end.
  EXPECT_EQ(clock.Now(), 41667);  // five frames' ends
  EXPECT_EQ(b.Write(many.data(), many.size()), 5u);
  // Room already there: no wait. A short time-out ends the wait first.
  b.WaitForOutputRoom(0, 1'000'000);
  EXPECT_EQ(clock.Now(), 41667);
  // An empty FIFO is many frames away, so the time-out of 1000 µs decides: 41667 + 1000 = 42667.
  b.WaitForOutputRoom(kTransmitFifo, 1000);
  EXPECT_EQ(clock.Now(), 42667);
}

TEST(SimulatedBoardTest, WaitForInputMovesTheVirtualClockToTheNextEventOrTheTimeout) {
  platform::VirtualClock clock(0);
  SimulatedBoard b(clock, {});
  // With nothing sent and nothing due there is no event to wake for, so the wait runs its full
  // length.
  b.WaitForInput(5000);
  EXPECT_EQ(clock.Now(), 5000);
  b.SetLineRate(1200);
  SendAll(b, {0x00, 0x0A});
  // The wait ends at each line event, not only when input has arrived: twice for bytes going out
  // and then for the break. Code that waits for input must therefore loop and check what it has
  // read.
  b.WaitForInput(1'000'000);
  EXPECT_EQ(clock.Now(), 5000 + 8334);  // the first byte's end
  b.WaitForInput(1'000'000);
  EXPECT_EQ(clock.Now(), 5000 + 16667);  // the second byte's end
  b.WaitForInput(1'000'000);
  EXPECT_EQ(clock.Now(), 5000 + 25000);  // the break's end
  // Input is there: no wait at all.
  b.WaitForInput(1'000'000);
  EXPECT_EQ(clock.Now(), 5000 + 25000);
  EXPECT_EQ(ReadAll(b), Bytes{0x00});
}

TEST(SimulatedBoardTest, TraceAndDumpFiles) {
  const auto dir = TempDir();
  platform::VirtualClock clock(0);
  BoardOptions options;
  options.traceFile = (dir / "trace.txt").string();
  options.dumpFile = (dir / "dump.txt").string();
  {
    SimulatedBoard b(clock, options);
    // The extra millisecond separates the entries written at construction, at 0.000000, from those
    // caused by the handshake.
    clock.Advance(1000);
    Handshake(b, clock);
    // Type 3 loads X and Y together, so a count of 1 stands for six data bytes: the first three go
    // to X:0010, the other three to Y:0010.
    SendAll(b, {3, 0x00, 0x10, 0x00, 0x01, 0x0A, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F});  // L:0010
    SendAll(b, {1, 0x00, 0x02, 0x00, 0x01, 0x00, 0x00, 0x01});                    // X:0002
    SendAll(b, {0, 0xAB, 0xCD, 0x00, 0x01, 0xFF, 0xFF, 0xFF});                    // P:ABCD
    // Type 4 is the start command. It has an address but no count and no data.
    SendAll(b, {4, 0x00, 0x40});
    Settle(b, clock);
    EXPECT_EQ(ReadAll(b), Bytes{kStartAck});
    // Not closed: the destructor writes the dump.
  }
  // The dump is ordered by memory and address, not by arrival: the P word was sent last and the L
  // block first. An L block appears as separate X and Y lines.
  EXPECT_EQ(ReadText(dir / "dump.txt"),
            "P:ABCD FFFFFF\nX:0002 000001\nX:0010 0A0B0C\nY:0010 0D0E0F\nstart 0040\n");
  const std::string trace = ReadText(dir / "trace.txt");
  // Trace times are rounded to the nearest microsecond, unlike NextEventTime, which rounds up.
  // From 1000 µs, the first byte ends at 9333.3 and is traced as 0.009333, the second at 17666.7
  // as 0.017667, and the break at 26000.
  const char* expectedStart =
      "0.000000 board state boot\n"
      "0.000000 board rate 1200\n"
      "0.001000 host lines on\n"
      "0.001000 host lines off\n"
      "0.001000 board reset\n"
      "0.001000 board state boot\n"
      "0.001000 host rate 1200\n"
      "0.009333 host byte 00\n"
      "0.017667 host byte 0A\n"
      "0.017667 board state loading\n"
      "0.017667 board rate 56818\n"
      "0.026000 board break\n"
      "0.026000 host rate 57600\n";
  EXPECT_EQ(trace.substr(0, std::string(expectedStart).size()), expectedStart);
  EXPECT_NE(trace.find(" board state running\n"), std::string::npos);
  EXPECT_NE(trace.find(" board byte 06\n"), std::string::npos);
  std::filesystem::remove_all(dir);
}

// Sends 0xA0, 0xA1 and 0xA2 at 10, 20 and 30 ms after its start and records what the host sends.
// The record belongs to the test and is held by reference, so it must be declared before the board
// and outlive it.
class FakeProgram final : public RunningProgram {
 public:
  explicit FakeProgram(platform::Micros start, Bytes& heard)
      : next_(start + 10'000), heard_(heard) {}
  std::uint32_t LineRate() const override { return 19200; }
  void HostByte(std::uint8_t b, platform::Micros) override { heard_.push_back(b); }
  void Produce(platform::Micros t, std::vector<std::uint8_t>& out) override {
    // Appends each byte due up to and including t. The limit of three is not kept here but by
    // NextOutputTime: a single call at 40 ms after the start would append four bytes, so the test
    // relies on the board calling at the announced times.
    while (next_ <= t) {
      out.push_back(static_cast<std::uint8_t>(0xA0 + count_++));
      next_ += 10'000;
    }
  }
  std::optional<platform::Micros> NextOutputTime() const override {
    return count_ < 3 ? std::optional(next_) : std::nullopt;
  }

 private:
  platform::Micros next_;
  int count_ = 0;
  Bytes& heard_;
};

TEST(SimulatedBoardTest, StartRunsTheProgramOnlyFromItsEntryAddressWithItsIdBlockLoaded) {
  struct Case {
    const char* name;
    bool withId;
    std::uint16_t start;
    bool acknowledge;  // the board's ack option
    bool runs;
  };
  const Case cases[] = {
      {"no id block", false, kProgramEntryAddress, true, false},
      {"id block, started at the entry", true, kProgramEntryAddress, true, true},
      {"id block, started elsewhere", true, kProgramEntryAddress + 1, true, false},
      {"id block, started at 0", true, 0x0000, true, false},
      {"ack=none: silent, nothing runs", true, kProgramEntryAddress, false, false},
  };
  for (const Case& c : cases) {
    platform::VirtualClock clock;
    Bytes heard;
    // The factory's calls are counted apart from ProgramRunning, so a program made and then
    // dropped would also be noticed.
    int made = 0;
    platform::Micros startedAt = -1;
    BoardOptions options;
    options.acknowledgeStart = c.acknowledge;
    SimulatedBoard b(clock, options, [&](platform::Micros t) -> std::unique_ptr<RunningProgram> {
      ++made;
      startedAt = t;
      return std::make_unique<FakeProgram>(t, heard);
    });
    Handshake(b, clock);
    if (c.withId) SendAll(b, IdBlockLoad());
    SendAll(b, {4, std::uint8_t(c.start >> 8), std::uint8_t(c.start)});
    Bytes ack;
    // Bytes still in the FIFO use up turns before the acknowledgement arrives, one event each.
    // With ack=none nothing ever arrives, and the turn limit ends the loop. Settle would not do
    // here: it would run on into the program's bytes while the host is still at the load rate.
    for (int turn = 0; turn < 20 && ack.empty(); ++turn) {
      b.WaitForInput(100'000);
      ack = ReadAll(b);
    }
    // Running is the state after the start command in all five cases, even where no program is
    // made.
    EXPECT_EQ(b.state(), BoardState::Running) << c.name;
    EXPECT_EQ(made, c.runs ? 1 : 0) << c.name;
    EXPECT_EQ(b.ProgramRunning(), c.runs) << c.name;
    // The acknowledgement comes at the load rate; the program's bytes at 19200 bit/s.
    EXPECT_EQ(ack, c.acknowledge ? Bytes{kStartAck} : Bytes{}) << c.name;
    // The change of rate has to come before the program's first byte, which is due 10 ms after the
    // start.
    b.SetLineRate(19200);
    if (c.runs) clock.SleepUntil(startedAt + 40'000);
    Settle(b, clock);
    EXPECT_EQ(ReadAll(b), c.runs ? (Bytes{0xA0, 0xA1, 0xA2}) : Bytes{}) << c.name;
    SendAll(b, {0x41, 0x42});
    Settle(b, clock);
    EXPECT_EQ(heard, c.runs ? (Bytes{0x41, 0x42}) : Bytes{}) << c.name;
  }
}

// A program that streams without end, one byte every 10 ms.
class EndlessProgram final : public RunningProgram {
 public:
  explicit EndlessProgram(platform::Micros start) : next_(start + 10'000) {}
  std::uint32_t LineRate() const override { return 19200; }
  void HostByte(std::uint8_t, platform::Micros) override {}
  void Produce(platform::Micros t, std::vector<std::uint8_t>& out) override {
    for (; next_ <= t; next_ += 10'000) out.push_back(0x5A);
  }
  std::optional<platform::Micros> NextOutputTime() const override { return next_; }

 private:
  platform::Micros next_;
};

// Old input is dropped first, so the count covers this span only.
std::size_t BytesWithin(SimulatedBoard& b, platform::VirtualClock& clock, platform::Micros span) {
  b.DiscardInput();
  clock.Advance(span);
  return ReadAll(b).size();
}

TEST(SimulatedBoardTest, ARunningBoardRunsOnWhileTheLinesAreUpAndResetsWhenTheyDrop) {
  platform::VirtualClock clock;
  SimulatedBoard b(clock, {}, [](platform::Micros t) -> std::unique_ptr<RunningProgram> {
    return std::make_unique<EndlessProgram>(t);
  });
  Handshake(b, clock);
  SendAll(b, IdBlockLoad());
  SendAll(b, {4, std::uint8_t(kProgramEntryAddress >> 8), std::uint8_t(kProgramEntryAddress)});
  clock.Advance(10'000);  // the line is never quiet once the program streams
  b.SetLineRate(19200);
  // One byte every 10 ms makes about ten in 100 ms. The bound of 5 leaves room for bytes cut off
  // at either end of the span.
  ASSERT_GT(BytesWithin(b, clock, 100'000), 5u);

  // Boot mode off: the program's start-up raises both lines and leaves them up.
  b.SetDtrRts(true);
  EXPECT_TRUE(b.ProgramRunning());
  EXPECT_GT(BytesWithin(b, clock, 100'000), 5u);
  EXPECT_EQ(b.state(), BoardState::Running);

  b.SetDtrRts(false);
  EXPECT_FALSE(b.ProgramRunning());
  EXPECT_EQ(b.state(), BoardState::Boot);
  EXPECT_EQ(BytesWithin(b, clock, 100'000), 0u);
}

TEST(SimulatedBoardTest, PreloadedBoardStreamsFromTheStartAndBootsAgainAfterAReset) {
  platform::VirtualClock clock;
  BoardOptions options;
  options.preloaded = true;
  const auto program = [](platform::Micros t) -> std::unique_ptr<RunningProgram> {
    return std::make_unique<EndlessProgram>(t);
  };
  SimulatedBoard b(clock, options, program);
  // No handshake and no load came before this: a preloaded board is already running its program
  // when the constructor returns.
  EXPECT_EQ(b.state(), BoardState::Running);
  EXPECT_TRUE(b.ProgramRunning());
  EXPECT_TRUE(b.memory().HoldsProgramId());
  b.SetLineRate(19200);
  EXPECT_GT(BytesWithin(b, clock, 100'000), 5u);

  // Its memory holds the program: a boot that loads nothing and starts at the entry runs it.
  Handshake(b, clock);
  SendAll(b, {4, std::uint8_t(kProgramEntryAddress >> 8), std::uint8_t(kProgramEntryAddress)});
  clock.Advance(10'000);
  // Brings the board up to the clock's time, so that the three start bytes, about 0.5 ms at 57600
  // bit/s, have been taken in before the check.
  b.AdvanceTo(clock.Now());
  EXPECT_TRUE(b.ProgramRunning());
}

TEST(SimulatedBoardTest, ProgramBytesSentAtTheLoadRateAreGarbledForIt) {
  platform::VirtualClock clock;
  Bytes heard;
  SimulatedBoard b(clock, {}, [&](platform::Micros t) -> std::unique_ptr<RunningProgram> {
    return std::make_unique<FakeProgram>(t, heard);
  });
  Handshake(b, clock);
  SendAll(b, IdBlockLoad());
  SendAll(b, {4, 0x00, 0x40});
  Settle(b, clock);
  // The host stays at 57600: its commands do not reach the 19200 program as sent.
  SendAll(b, {0x41, 0x42});
  Settle(b, clock);
  // The board may hear other bytes or none at all. The test fails only if a command gets through
  // unchanged, although one program bit is as long as three host bits.
  for (std::uint8_t h : heard) EXPECT_TRUE(h != 0x41 && h != 0x42);
}

TEST(SimulatedBoardTest, AnswerAndAckCanBeSwitchedOff) {
  platform::VirtualClock clock;
  BoardOptions options;
  options.answerHandshake = false;
  options.acknowledgeStart = false;
  SimulatedBoard b(clock, options);
  b.SetLineRate(1200);
  SendAll(b, {0x00, 0x0A});
  Settle(b, clock);
  EXPECT_FALSE(b.TakeBreak());
  // Without the answer the rate value still counts: the board goes to Loading and takes the start
  // command at the new rate.
  EXPECT_EQ(b.state(), BoardState::Loading);
  b.SetLineRate(57600);
  SendAll(b, {4, 0x00, 0x40});
  Settle(b, clock);
  EXPECT_EQ(b.state(), BoardState::Running);
  EXPECT_TRUE(ReadAll(b).empty());
}

TEST(BoardOptionsTest, ParsesItsKeysAndKeepsTheRest) {
  BoardOptions o;
  std::string error;
  ASSERT_TRUE(
      ParseBoardOptions("trace=/tmp/t,answer=none,signal=tone:1000:-6,ack=none,x", o, error));
  EXPECT_EQ(o.traceFile, "/tmp/t");
  EXPECT_FALSE(o.answerHandshake);
  EXPECT_FALSE(o.acknowledgeStart);
  // The value is everything after the equals sign, colons included. Keys the board does not use
  // itself are kept for the program, and a bare key such as x has an empty value.
  EXPECT_EQ(o.ProgramOption("signal"), std::optional<std::string>("tone:1000:-6"));
  EXPECT_EQ(o.ProgramOption("x"), std::optional<std::string>(""));
  EXPECT_EQ(o.ProgramOption("dump"), std::nullopt);
  // The same object is used again on purpose: answer=none from the first text must not survive, so
  // each parse starts from the defaults.
  ASSERT_TRUE(ParseBoardOptions("", o, error));
  EXPECT_TRUE(o.answerHandshake);

  ASSERT_TRUE(ParseBoardOptions("preloaded,signal=demo", o, error));
  EXPECT_TRUE(o.preloaded);
  // A key the board uses itself is not passed on as a program option.
  EXPECT_EQ(o.ProgramOption("preloaded"), std::nullopt);

  for (const char* bad : {"answer=maybe", "ack=", "=x", "preloaded=yes"}) {
    EXPECT_FALSE(ParseBoardOptions(bad, o, error)) << bad;
    EXPECT_FALSE(error.empty()) << bad;
  }
}

TEST(OpenSimulatedBoardTest, OpensThroughTheDeviceFactory) {
  platform::VirtualClock clock;
  platform::DeviceFactory devices(clock, &OpenSimulatedBoard);
  std::string error;
  auto device = devices.Open("sim:ack=none,signal=demo", error);
  ASSERT_NE(device, nullptr) << error;
  EXPECT_TRUE(device->IsOpen());
  device->Close();
  EXPECT_FALSE(device->IsOpen());

  EXPECT_EQ(devices.Open("sim:answer=often", error), nullptr);
  EXPECT_NE(error.find("answer"), std::string::npos);
  // A trace file that can't be created fails the opening itself, with the option named in the
  // error, rather than giving a board without a trace.
  EXPECT_EQ(devices.Open("sim:trace=/nonexistent/dir/t.txt", error), nullptr);
  EXPECT_NE(error.find("trace"), std::string::npos);
}

TEST(OpenSimulatedBoardTest, FilesThatAreNotRegularAreRefusedWithoutBlocking) {
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("sim_fifo_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string fifo = (dir / "pipe").string();
  ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
  platform::VirtualClock clock;
  platform::DeviceFactory devices(clock, &OpenSimulatedBoard);
  // A blocking open() of a FIFO with nobody at the other end would never return.
  for (const std::string& options : {"sim:trace=" + fifo, "sim:dump=" + fifo,
                                     "sim:signal=wav:" + fifo, std::string("sim:trace=/dev/null")}) {
    std::string error;
    // The pipe and /dev/null are refused for what they are: /dev/null would open without blocking,
    // so avoiding a hang is not enough to pass.
    EXPECT_EQ(devices.Open(options, error), nullptr) << options;
    EXPECT_NE(error.find("not a regular file"), std::string::npos) << options << ": " << error;
  }
  std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace board
