// Whole boots of tirnak.cld against the simulated board on the virtual clock: the program's
// loader through the comm driver, the console loader through a link straight on the device.
// The board's dump must equal the file's contents and its trace follow the boot's byte stream.

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <algorithm>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>

#include "boot_loader.h"
#include "cld_writer.h"
#include "comm_boot_link.h"
#include "comm_port.h"
#include "device_factory.h"
#include "load_image.h"
#include "program_id.h"
#include "result_codes.h"
#include "serial_link.h"
#include "simulated_board.h"
#include "tick_clock.h"
#include "wire_bytes.h"

namespace loader::test {
namespace {

namespace fs = std::filesystem;

std::string ReadText(const fs::path& p) {
  return quenmark::testing::ReadWholeFile(p.string());
}

using quenmark::testing::ExpectedDump;
using quenmark::testing::TirnakImage;

struct TraceLine {
  double seconds;
  std::string event;
};

std::vector<TraceLine> ReadTrace(const fs::path& p) {
  std::vector<TraceLine> lines;
  std::istringstream in(ReadText(p));
  std::string line;
  while (std::getline(in, line)) {
    const auto space = line.find(' ');
    lines.push_back({std::stod(line.substr(0, space)), line.substr(space + 1)});
  }
  return lines;
}

// Index of the first line at or after `from` with this event; fails the test if none.
std::size_t Find(const std::vector<TraceLine>& trace, const std::string& event,
                 std::size_t from = 0) {
  for (std::size_t i = from; i < trace.size(); ++i)
    if (trace[i].event == event) return i;
  ADD_FAILURE() << "no '" << event << "' in the trace after line " << from;
  return trace.size();
}

// The host's rate at trace line `at`: the last "host rate" before it.
std::string HostRateAt(const std::vector<TraceLine>& trace, std::size_t at) {
  std::string rate = "none";
  for (std::size_t i = 0; i < at && i < trace.size(); ++i)
    if (trace[i].event.rfind("host rate ", 0) == 0) rate = trace[i].event.substr(10);
  return rate;
}

// The host bytes of trace lines [from, to).
Bytes HostBytes(const std::vector<TraceLine>& trace, std::size_t from, std::size_t to) {
  Bytes out;
  for (std::size_t i = from; i < to && i < trace.size(); ++i)
    if (trace[i].event.rfind("host byte ", 0) == 0)
      out.push_back(std::uint8_t(std::stoul(trace[i].event.substr(10), nullptr, 16)));
  return out;
}

fs::path TempDir() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  const fs::path dir = fs::temp_directory_path() /
                       (std::string("sim_boot_") + info->name() + "_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  return dir;
}

// The board's device, cut off once `hangUpAfter` bytes went to it: from then on it acts as
// a port whose far end went away.
class HangingDevice final : public platform::SerialDevice {
 public:
  HangingDevice(std::unique_ptr<platform::SerialDevice> inner, std::size_t hangUpAfter)
      : inner_(std::move(inner)), left_(hangUpAfter) {}
  bool SetLineRate(std::uint32_t r) override { return !hungUp_ && inner_->SetLineRate(r); }
  std::uint32_t LineRate() const override { return inner_->LineRate(); }
  bool SetDtrRts(bool a) override { return !hungUp_ && inner_->SetDtrRts(a); }
  std::size_t Read(std::uint8_t* d, std::size_t m) override {
    return hungUp_ ? 0 : inner_->Read(d, m);
  }
  std::size_t Write(const std::uint8_t* d, std::size_t n) override {
    if (hungUp_) return 0;
    const std::size_t taken = inner_->Write(d, std::min(n, left_));
    left_ -= taken;
    hungUp_ = left_ == 0;
    return taken;
  }
  std::size_t OutputPending() override { return hungUp_ ? 0 : inner_->OutputPending(); }
  void DiscardInput() override { inner_->DiscardInput(); }
  void DiscardOutput() override { inner_->DiscardOutput(); }
  bool TakeBreak() override { return !hungUp_ && inner_->TakeBreak(); }
  std::optional<platform::Micros> NextEventTime() override {
    return hungUp_ ? std::nullopt : inner_->NextEventTime();
  }
  void WaitForInput(platform::Micros t) override { inner_->WaitForInput(t); }
  bool HungUp() const override { return hungUp_; }
  bool TakeHangUp() override { return hungUp_ && !std::exchange(told_, true); }
  bool IsOpen() const override { return !hungUp_ && inner_->IsOpen(); }
  void Close() override { inner_->Close(); }

 private:
  std::unique_ptr<platform::SerialDevice> inner_;
  std::size_t left_;
  bool hungUp_ = false;
  bool told_ = false;
};

// The program's side: COM1 mapped to the simulated board, the driver, the link and loader.
class ProgramBoot : public ::testing::Test {
 protected:
  ProgramBoot() {
    ::unsetenv("QUENMARK_COM1");
    std::ofstream(dir / "tirnak.ini") << "[ports]\nCOM1=sim\n";
    options.traceFile = (dir / "trace.txt").string();
    options.dumpFile = (dir / "dump.txt").string();
  }
  ~ProgramBoot() override { fs::remove_all(dir); }

  void Open() {
    ASSERT_EQ(link.Open(), std::nullopt);
    ASSERT_NE(board, nullptr);
  }
  std::int16_t Boot(const std::string& file, bool start = true) {
    EXPECT_TRUE(loader.BootBoard(file, 57600, start));
    return loader.TakeBootResult();
  }
  void Close() { link.Close({}); }

  const fs::path dir = TempDir();
  platform::VirtualClock clock{0};
  board::BoardOptions options;
  board::SimulatedBoard* board = nullptr;
  std::optional<std::size_t> hangUpAfter;  // bytes the board gets before its port dies
  platform::DeviceFactory devices{clock,
                                  [this](const std::string&, platform::Clock& c, std::string&) {
                                    auto b = std::make_unique<board::SimulatedBoard>(c, options);
                                    board = b.get();
                                    std::unique_ptr<platform::SerialDevice> d = std::move(b);
                                    if (hangUpAfter)
                                      d = std::make_unique<HangingDevice>(std::move(d), *hangUpAfter);
                                    return d;
                                  }};
  dsplink::CommDriver driver{devices, dir.string()};
  dsplink::SerialLink link{driver};
  CommBootLink bootLink{link};
  BootLoader loader{bootLink, Variant::Program};
};

TEST_F(ProgramBoot, TirnakLoadsIntoTheBoardAndStarts) {
  Open();
  int polls = 0;
  bootLink.SetDispatchHook([&] { ++polls; });
  const platform::Micros before = clock.Now();
  ASSERT_EQ(Boot(TIRNAK_CLD), kLoadOk);
  EXPECT_EQ(board->state(), board::BoardState::Running);
  Close();

  const mkcld::LoadImage image = TirnakImage();
  EXPECT_EQ(ReadText(dir / "dump.txt"), ExpectedDump(image, true));
  // The board's model of the program knows where it begins.
  EXPECT_EQ(image.startAddress, board::kProgramEntryAddress);

  const auto trace = ReadTrace(dir / "trace.txt");
  for (std::size_t i = 1; i < trace.size(); ++i)
    ASSERT_LE(trace[i - 1].seconds, trace[i].seconds) << "line " << i;
  // Reset pulse; the rate value at 1200 bit/s; the break; the load at 57600; start and ack.
  const std::size_t on = Find(trace, "host lines on");
  const std::size_t off = Find(trace, "host lines off", on);
  const std::size_t reset = Find(trace, "board reset", off);
  const std::size_t boot = Find(trace, "board state boot", reset);
  const std::size_t loading = Find(trace, "board state loading", boot);
  const std::size_t rate = Find(trace, "board rate 56818", loading);
  const std::size_t brk = Find(trace, "board break", rate);
  const std::size_t fast = Find(trace, "host rate 57600", brk);
  const std::size_t running = Find(trace, "board state running", fast);
  const std::size_t ack = Find(trace, "board byte 06", running);
  EXPECT_EQ(HostRateAt(trace, loading), "1200");
  // The pulse lasts 2 ticks at most, at least one.
  EXPECT_GT(trace[off].seconds - trace[on].seconds, 0.054);
  EXPECT_LT(trace[off].seconds - trace[on].seconds, 0.110);
  EXPECT_EQ(HostBytes(trace, 0, loading), (Bytes{0x00, 0x0A}));
  EXPECT_EQ(HostBytes(trace, brk, running), Concat({SectionBytes(image), {0x04, 0x00, 0x40}}));
  EXPECT_TRUE(HostBytes(trace, loading, brk).empty());
  EXPECT_TRUE(HostBytes(trace, running, trace.size()).empty());
  EXPECT_LT(ack, trace.size());

  // The waits move time, never spin: a byte that finds the driver's queue full costs a
  // poll to hand it on and one to wait for the line.
  const Bytes all = HostBytes(trace, 0, trace.size());
  EXPECT_LE(polls, 2 * int(all.size()) + 20);
  // At 57600 bit/s the load takes its line time plus the reset's 2 to 4 ticks.
  const double lineSeconds = double(all.size() - 2) * 10 / 57600 + 2 * 10.0 / 1200;
  const double seconds = double(clock.Now() - before) / 1e6;
  EXPECT_GT(seconds, lineSeconds);
  EXPECT_LT(seconds, lineSeconds + 0.25);
}

TEST_F(ProgramBoot, WithoutStartTheBoardGetsTheEndCommand) {
  Open();
  ASSERT_EQ(Boot(TIRNAK_CLD, false), kLoadOk);
  // Nothing is awaited after the end command: the driver's queue drains afterwards.
  dsplink::ComStat stat;
  while (driver.GetCommError(link.CommId(), &stat), stat.cbOutQue > 0) bootLink.Idle();
  EXPECT_EQ(board->state(), board::BoardState::Ended);
  Close();
  EXPECT_EQ(ReadText(dir / "dump.txt"), ExpectedDump(TirnakImage(), false));
}

TEST_F(ProgramBoot, SilentHandshakeIsCodeSeven) {
  options.answerHandshake = false;
  Open();
  ASSERT_EQ(Boot(TIRNAK_CLD), kHandshakeTimeout);
  EXPECT_EQ(board->LineRate(), 1200u);
  Close();
  const auto trace = ReadTrace(dir / "trace.txt");
  EXPECT_EQ(HostBytes(trace, 0, trace.size()), (Bytes{0x00, 0x0A}));
}

TEST_F(ProgramBoot, MissingAcknowledgementIsCodeTen) {
  options.acknowledgeStart = false;
  Open();
  ASSERT_EQ(Boot(TIRNAK_CLD), kNoStartAck);
  EXPECT_EQ(board->state(), board::BoardState::Running);
  EXPECT_EQ(board->LineRate(), 57600u);
}

TEST_F(ProgramBoot, MissingFileStillResetsTheBoard) {
  Open();
  ASSERT_EQ(Boot((dir / "absent.cld").string()), kCantOpenFile);
  EXPECT_EQ(board->state(), board::BoardState::Boot);
  EXPECT_EQ(board->LineRate(), 1200u);
  Close();
  const auto trace = ReadTrace(dir / "trace.txt");
  Find(trace, "board state boot", Find(trace, "board reset", Find(trace, "host lines off")));
  EXPECT_TRUE(HostBytes(trace, 0, trace.size()).empty());
}

TEST_F(ProgramBoot, SecondBootDuringTheWaitIsRefused) {
  Open();
  int refused = 0;
  bootLink.SetDispatchHook([&] {
    if (!loader.BootBoard(TIRNAK_CLD, 57600, true)) ++refused;
    loader.ResetBoard();  // refused too: it would pulse the lines mid-load
  });
  ASSERT_EQ(Boot(TIRNAK_CLD), kLoadOk);
  EXPECT_GT(refused, 0);
  Close();
  const auto trace = ReadTrace(dir / "trace.txt");
  EXPECT_EQ(std::count_if(trace.begin(), trace.end(),
                          [](const TraceLine& l) { return l.event == "host lines on"; }),
            1);
  EXPECT_EQ(ReadText(dir / "dump.txt"), ExpectedDump(TirnakImage(), true));
}

TEST_F(ProgramBoot, ShutdownDuringTheLoadDropsTheRestAndEndsTheBoot) {
  bool shuttingDown = false;
  bootLink.SetShuttingDown([&] { return shuttingDown; });
  Open();
  bootLink.SetDispatchHook([&] { shuttingDown = board->state() == board::BoardState::Loading; });
  ASSERT_EQ(Boot(TIRNAK_CLD), kCancelled);
  EXPECT_EQ(board->state(), board::BoardState::Loading);
}

TEST_F(ProgramBoot, APortThatDiesDuringTheLoadIsCodeFourteenNotSuccess) {
  for (const std::size_t after : {std::size_t{1}, std::size_t{600}, std::size_t{2000}}) {
    hangUpAfter = after;
    Open();
    const platform::Micros start = clock.Now();
    EXPECT_EQ(Boot(TIRNAK_CLD), kPortLost) << after;
    EXPECT_LT(clock.Now() - start, 2'000'000) << after << ": nothing waits on a dead port";
    EXPECT_TRUE(driver.TakeHangUp(link.CommId())) << after << ": still told to the window";
    Close();
  }
}

// The console loader's link straight on the device: a byte at a time, polling on the ticks,
// the rate changed only once the transmitter is empty (as the UART does).
class DeviceBootLink final : public BootLink {
 public:
  DeviceBootLink(platform::SerialDevice& device, platform::Clock& clock)
      : device_(device), clock_(clock), ticks_(clock) {}
  void SetBaud(std::uint16_t rate) override {
    while (device_.OutputPending() > 0) Idle();
    device_.SetLineRate(rate);
    held_.clear();
  }
  void SetLines(bool asserted) override { device_.SetDtrRts(asserted); }
  bool SendByte(std::uint8_t b) override {
    while (device_.Write(&b, 1) == 0) Idle();
    return true;
  }
  bool BreakArrived() override { return device_.TakeBreak(); }
  bool ByteWaiting() override {
    std::uint8_t b;
    if (held_.empty() && device_.Read(&b, 1) == 1) held_.push_back(b);
    return !held_.empty();
  }
  void DiscardInput() override {
    if (ByteWaiting()) held_.pop_front();
  }
  std::uint16_t Ticks() override { return ticks_.Ticks(); }
  void Idle() override { device_.WaitForInput(ticks_.NextTickBoundary() - clock_.Now()); }

 private:
  platform::SerialDevice& device_;
  platform::Clock& clock_;
  platform::TickClock ticks_;
  std::deque<std::uint8_t> held_;
};

TEST(ConsoleBoot, TirnakLoadsThenStartsWithItsOwnHandshake) {
  const fs::path dir = TempDir();
  platform::VirtualClock clock{0};
  board::BoardOptions options;
  options.traceFile = (dir / "trace.txt").string();
  options.dumpFile = (dir / "dump.txt").string();
  {
    board::SimulatedBoard device(clock, options);
    DeviceBootLink link(device, clock);
    BootLoader loader(link, Variant::Console);
    // The UART driver's reset: the lines up for a tick, then down.
    link.SetLines(true);
    clock.Advance(50'000);
    link.SetLines(false);
    clock.Advance(50'000);
    ASSERT_TRUE(loader.BootBoard(TIRNAK_CLD, 57600, true));
    ASSERT_EQ(loader.TakeBootResult(), kLoadOk);
    ASSERT_TRUE(loader.StartBoard(loader.LastStartAddress()));
    ASSERT_EQ(loader.TakeBootResult(), kLoadOk);
    EXPECT_EQ(device.state(), board::BoardState::Running);
    device.Close();
  }
  const mkcld::LoadImage image = TirnakImage();
  EXPECT_EQ(ReadText(dir / "dump.txt"), ExpectedDump(image, true));

  const auto trace = ReadTrace(dir / "trace.txt");
  const std::size_t on = Find(trace, "host lines on");
  const std::size_t off = Find(trace, "host lines off", on);
  EXPECT_LE(trace[off].seconds - trace[on].seconds, 0.055);
  const std::size_t loading = Find(trace, "board state loading", off);
  const std::size_t brk = Find(trace, "board break", loading);
  const std::size_t ended = Find(trace, "board state ended", brk);
  const std::size_t again = Find(trace, "board state loading", ended);
  const std::size_t brk2 = Find(trace, "board break", again);
  const std::size_t running = Find(trace, "board state running", brk2);
  Find(trace, "board byte 06", running);
  EXPECT_EQ(HostBytes(trace, off, loading), (Bytes{0x00, 0x0A}));
  EXPECT_EQ(HostBytes(trace, brk, ended), Concat({SectionBytes(image), {0x05}}));
  EXPECT_EQ(HostBytes(trace, ended, again), (Bytes{0x02, 0x08}));
  EXPECT_EQ(HostBytes(trace, brk2, running), (Bytes{0x04, 0x00, 0x40}));
  fs::remove_all(dir);
}

}  // namespace
}  // namespace loader::test
