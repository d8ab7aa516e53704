/*
 * Runs the morstel command in-process and checks its output, exit code and traffic on the line.
 * Each register access goes from the command through a RecordingPortIo, which notes it, into an
 * emulated UART. The UART opens its serial device through a callback that wraps a simulated board
 * in a RecordingDevice, so rates and bytes are noted a second time on the far side. One virtual
 * clock serves the command, the UART and the board. The recordings pile up over a test, so a test
 * that runs the command several times either clears them or makes a check that holds for all the
 * runs together.
 */
#include "morstel.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "cld_writer.h"
#include "clock.h"
#include "command_line.h"
#include "emulated_uart8250.h"
#include "recording_port_io.h"
#include "simulated_board.h"

namespace dosloader {
namespace {

using testing_support::PortAccess;
using testing_support::RecordingPortIo;
namespace fs = std::filesystem;

// What the UART did to the board's device, kept beyond the device's life.
struct DeviceRecord {
  std::vector<std::uint32_t> rates;    // [bit/s] each SetLineRate
  std::vector<std::uint32_t> refused;  // [bit/s] rates the device does not take
  // Only the bytes the inner device took, in order.
  std::vector<std::uint8_t> written;
};

// Passes everything on to the simulated board and notes the rates and bytes it was given.
class RecordingDevice final : public platform::SerialDevice {
 public:
  RecordingDevice(std::unique_ptr<platform::SerialDevice> inner, DeviceRecord& record)
      : inner_(std::move(inner)), record_(record) {}
  bool SetLineRate(std::uint32_t r) override {
    // Noted before the refusal check, so a refused rate still shows up in the record.
    record_.rates.push_back(r);
    for (const std::uint32_t no : record_.refused)
      if (r == no) return false;
    return inner_->SetLineRate(r);
  }
  std::uint32_t LineRate() const override { return inner_->LineRate(); }
  bool SetDtrRts(bool a) override { return inner_->SetDtrRts(a); }
  std::size_t Read(std::uint8_t* d, std::size_t m) override { return inner_->Read(d, m); }
  std::size_t Write(const std::uint8_t* d, std::size_t n) override {
    const std::size_t taken = inner_->Write(d, n);
    // A short write adds only the part taken; a caller that sends the rest again does not leave it
    // here twice.
    record_.written.insert(record_.written.end(), d, d + taken);
    return taken;
  }
  std::size_t OutputPending() override { return inner_->OutputPending(); }
  void DiscardInput() override { inner_->DiscardInput(); }
  void DiscardOutput() override { inner_->DiscardOutput(); }
  bool TakeBreak() override { return inner_->TakeBreak(); }
  std::optional<platform::Micros> NextEventTime() override { return inner_->NextEventTime(); }
  void WaitForInput(platform::Micros t) override { inner_->WaitForInput(t); }
  bool HungUp() const override { return inner_->HungUp(); }
  bool TakeHangUp() override { return inner_->TakeHangUp(); }
  bool IsOpen() const override { return inner_->IsOpen(); }
  void Close() override { inner_->Close(); }

 private:
  std::unique_ptr<platform::SerialDevice> inner_;
  // The record must outlive the device. The fixture declares record_ before uart_, and members are
  // destroyed in reverse order.
  DeviceRecord& record_;
};

struct Outcome {
  std::string out;
  std::string err;
  int code;
};

// Runs morstel in-process on the virtual clock against the simulated board, in a fresh
// directory of its own that holds the load files.
class MorstelTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp writes the final name over the X's, so this has to be a writable array and not a
    // literal.
    char pattern[] = "/tmp/morstel_test_XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    previous_ = fs::current_path();
    fs::current_path(dir_);
  }
  void TearDown() override {
    // Leave the directory before it is deleted, or the process would be left without a valid
    // working directory for the next test.
    fs::current_path(previous_);
    fs::remove_all(dir_);
  }

  // Repeatable 24-bit words: the same seed gives the same words, so a test can call this again for
  // the values it expects in memory. The unsigned arithmetic wraps and the mask keeps the low 24
  // bits. Seed 1, i = 0: 2654435761 is 0x9E3779B1, which gives 0x3779B1.
  static std::vector<std::uint32_t> Words(int n, std::uint32_t seed) {
    std::vector<std::uint32_t> words;
    for (int i = 0; i < n; ++i) words.push_back((seed * 2654435761u + i * 40503u) & 0xFFFFFF);
    return words;
  }
  static mkcld::Section Section(std::string name, std::int32_t space, std::int32_t address,
                                std::vector<std::uint32_t> words) {
    mkcld::Section s;
    s.name = std::move(name);
    s.memorySpace = space;
    s.loadAddress = address;
    s.words = std::move(words);
    return s;
  }
  void WriteFile(const std::string& name, const std::vector<std::uint8_t>& bytes) {
    // The stream is a temporary, so the file is flushed and closed when this statement ends,
    // before the command opens it.
    std::ofstream(name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
  }
  // A load file of one P section of 20 words at 0x40 and one X section.
  void WriteProgram(const std::string& name, std::int32_t start, std::uint32_t seed = 1) {
    mkcld::LoadImage image;
    image.startAddress = start;
    image.sections.push_back(Section("text", mkcld::kP, 0x40, Words(20, seed)));
    // The second seed differs so that the sections hold different words: with seed 1 this one is
    // Words(3, 8), at X 0x100 to 0x102.
    image.sections.push_back(Section("data", mkcld::kX, 0x100, Words(3, seed + 7)));
    WriteFile(name, mkcld::WriteLoadFile(image));
  }

  Outcome Run(const std::vector<std::string>& args) {
    std::ostringstream out, err;
    // io_, uart_, clock_ and record_ carry over from one call to the next within a test; only the
    // two text streams are new.
    const int code = RunMorstel(args, out, err, io_, clock_);
    return {out.str(), err.str(), code};
  }

  // The divisors written to the latch, in order.
  std::vector<std::uint16_t> Divisors() const {
    std::vector<std::uint16_t> divisors;
    for (const PortAccess& a : io_.accesses) {
      // A divisor is recognised by its access width: every 16-bit write counts as one, whatever
      // its port.
      if (a.kind == PortAccess::Out16) divisors.push_back(a.value);
    }
    return divisors;
  }
  // The start commands the board was sent: the address after each 04 that follows the
  // 1200 bit/s handshake word 02 08.
  std::vector<std::uint16_t> StartsSent() const {
    std::vector<std::uint16_t> starts;
    const std::vector<std::uint8_t>& w = record_.written;
    // Written as i + 4 < size so that a record shorter than five bytes gives no pass; size() - 4
    // would wrap around. It also keeps both address bytes in range.
    for (std::size_t i = 0; i + 4 < w.size(); ++i) {
      if (w[i] == 0x02 && w[i + 1] == 0x08 && w[i + 2] == 0x04) {
        // The address travels high byte first: 12 34 becomes 0x1234.
        starts.push_back(static_cast<std::uint16_t>(w[i + 3] << 8 | w[i + 4]));
      }
    }
    return starts;
  }

  // Read when the UART opens the port, so a test must set it before Run.
  std::string boardOptions_;
  std::vector<int> opened_;
  DeviceRecord record_;
  // Not owned: it points into the device the UART was given, and stays null until a port has been
  // opened.
  board::SimulatedBoard* board_ = nullptr;
  // The order of these members matters: the UART takes the clock, and the recorder takes both, so
  // each must be constructed before its users and destroyed after them.
  platform::VirtualClock clock_;
  platform::EmulatedUart8250 uart_{
      clock_,
      [this](int portNumber, std::string& error) -> std::unique_ptr<platform::SerialDevice> {
        // Noted before the attempt, so a port that fails to open is listed too.
        opened_.push_back(portNumber);
        auto device = board::OpenSimulatedBoard(boardOptions_, clock_, error);
        if (!device) return nullptr;
        // Taken before the move below. Moving the unique_ptr hands over ownership but leaves the
        // board at the same address.
        board_ = dynamic_cast<board::SimulatedBoard*>(device.get());
        return std::make_unique<RecordingDevice>(std::move(device), record_);
      }};
  RecordingPortIo io_{&uart_, &clock_};

 private:
  fs::path dir_;
  fs::path previous_;
};

TEST_F(MorstelTest, FileThatLoads) {
  WriteProgram("prog.cld", 0x40);
  const Outcome r = Run({"prog"});
  EXPECT_EQ(r.out, "prog.cld: Loaded OK\n");
  EXPECT_EQ(r.err, "");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(opened_, (std::vector<int>{1}));
  // The divisors divide 115200: 96 gives 1200 bit/s for the handshake, 2 gives 57600 for the load
  // when no rate is asked for.
  EXPECT_EQ(Divisors(), (std::vector<std::uint16_t>{96, 2}));
  ASSERT_NE(board_, nullptr);
  EXPECT_EQ(board_->memory().Read(board::Space::P, 0x40), Words(20, 1)[0]);
  // 0x53 is 0x40 + 19, the last of the 20 words, so the two P reads cover both ends of the
  // section.
  EXPECT_EQ(board_->memory().Read(board::Space::P, 0x53), Words(20, 1)[19]);
  EXPECT_EQ(board_->memory().Read(board::Space::X, 0x102), Words(3, 8)[2]);
  EXPECT_EQ(board_->state(), board::BoardState::Ended);
}

TEST_F(MorstelTest, TwoFilesThenStartAtTheLastFilesAddress) {
  WriteProgram("a.cld", 0x0040, 1);
  // The two start addresses differ, so the one sent shows which file it came from.
  WriteProgram("b.cld", 0x1234, 2);
  const Outcome r = Run({"a", "b", "/go"});
  EXPECT_EQ(r.out, "a.cld: Loaded OK\nb.cld: Loaded OK\nEVM running\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(StartsSent(), (std::vector<std::uint16_t>{0x1234}));
}

TEST_F(MorstelTest, MissingFileCancelsTheStart) {
  const Outcome r = Run({"/go", "x"});
  EXPECT_EQ(r.out, "x.cld: Can't find load file\n");
  EXPECT_EQ(r.code, 1);
  EXPECT_TRUE(StartsSent().empty());
  // The board was still reset, once.
  std::vector<std::uint8_t> modemControl;
  for (const PortAccess& a : io_.accesses) {
    if (a.port == 0x3FC) modemControl.push_back(static_cast<std::uint8_t>(a.value));
  }
  // 0x3FC is COM1's modem control register: 0x03 raises DTR and RTS, 0x00 drops both. A second
  // reset would add another pair.
  EXPECT_EQ(modemControl, (std::vector<std::uint8_t>{0x03, 0x00}));
}

TEST_F(MorstelTest, LastCodeDecidesTheExitCode) {
  WriteFile("bad.cld", {0x00, 0x00, 0x02, 0xC6, 0, 0, 0, 0});
  WriteProgram("good.cld", 0x40);
  Outcome r = Run({"bad", "good"});
  EXPECT_EQ(r.out, "bad.cld: Error reading fileheader\ngood.cld: Loaded OK\n");
  EXPECT_EQ(r.code, 0);
  // The same two files the other way round: now the failure comes last, so it sets the code, and
  // no "EVM running" follows despite /go.
  r = Run({"good", "bad", "/go"});
  EXPECT_EQ(r.out, "good.cld: Loaded OK\nbad.cld: Error reading fileheader\n");
  EXPECT_EQ(r.code, 1);
}

TEST_F(MorstelTest, UpperCaseOptionsAndPortTwo) {
  WriteProgram("prog.CLD", 0x40);
  const Outcome r = Run({"-B19200", "-P2", "prog.CLD"});
  EXPECT_EQ(r.out, "prog.CLD: Loaded OK\n");
  EXPECT_EQ(r.code, 0);
  EXPECT_EQ(opened_, (std::vector<int>{2}));
  EXPECT_EQ(io_.claims, (std::vector<std::uint16_t>{0x2F8}));
  // 115200 / 19200 = 6.
  EXPECT_EQ(Divisors(), (std::vector<std::uint16_t>{96, 6}));
  ASSERT_FALSE(io_.accesses.empty());
  for (const PortAccess& a : io_.accesses) {
    ASSERT_GE(a.port, 0x2F8) << ToString(a);
    // A 16-bit write also reaches the next port, so its upper byte must lie within the eight
    // registers 0x2F8 to 0x2FF as well.
    ASSERT_LE(a.port + (a.kind == PortAccess::Out16 ? 1 : 0), 0x2FF) << ToString(a);
  }
  EXPECT_EQ(uart_.RefusedAccesses(), 0u);
}

TEST_F(MorstelTest, StartAddressFromTheCommandLine) {
  struct Case {
    const char* option;
    std::uint16_t address;
  };
  // The address is read as hexadecimal and only its low 16 bits are kept: 0x12345 becomes 0x2345.
  for (const Case c : {Case{"/go12345", 0x2345}, Case{"/go1fff", 0x1FFF}}) {
    // Without this the second case would find the first case's start in the record as well.
    record_ = {};
    const Outcome r = Run({c.option});
    EXPECT_EQ(r.out, "EVM running\n") << c.option;
    EXPECT_EQ(r.code, 0);
    EXPECT_EQ(StartsSent(), (std::vector<std::uint16_t>{c.address})) << c.option;
  }
}

TEST_F(MorstelTest, StartWithoutFilesOrAddressGoesToZero) {
  const Outcome r = Run({"/go"});
  EXPECT_EQ(r.out, "EVM running\n");
  EXPECT_EQ(StartsSent(), (std::vector<std::uint16_t>{0x0000}));
}

TEST_F(MorstelTest, LaterRateWins) {
  WriteProgram("prog.cld", 0x40);
  // 50000 could not load, but it is overridden before anything is loaded.
  const Outcome r = Run({"/b19200", "/b50000", "/b9600", "prog"});
  EXPECT_EQ(r.out, "prog.cld: Loaded OK\n");
  // 115200 / 9600 = 12. No divisor for 19200 or 50000 appears, so the earlier options never
  // reached the UART.
  EXPECT_EQ(Divisors(), (std::vector<std::uint16_t>{96, 12}));
  EXPECT_EQ(record_.rates, (std::vector<std::uint32_t>{1200, 9600}));
  // The handshake told the board 9600: rate value 64 = round(625000 / 9600) - 1.
  ASSERT_GE(record_.written.size(), 2u);
  // The rate value is sent as two bytes, high byte first.
  EXPECT_EQ(record_.written[0], 0x00);
  EXPECT_EQ(record_.written[1], 64);
}

TEST_F(MorstelTest, RateAloneOnlyResetsTheBoard) {
  const Outcome r = Run({"/b19200"});
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.code, 0);
  ASSERT_EQ(io_.accesses.size(), 2u);
  // PortAccess compares kind, port and value but not time, so the last field has no effect here.
  EXPECT_EQ(io_.accesses[0], (PortAccess{PortAccess::Out8, 0x3FC, 0x03, 0}));
  EXPECT_EQ(io_.accesses[1], (PortAccess{PortAccess::Out8, 0x3FC, 0x00, 0}));
}

TEST_F(MorstelTest, NameWithADotIsUsedAsTyped) {
  // On a POSIX file system the backslash is an ordinary character, so this is a single file name
  // inside the test's directory, not a path to its parent.
  WriteProgram("..\\prog", 0x40);
  const Outcome r = Run({"..\\prog"});
  EXPECT_EQ(r.out, "..\\prog: Loaded OK\n");
  EXPECT_EQ(r.code, 0);
}

TEST_F(MorstelTest, LongPathIsNotCut) {
  // Cut to 64 characters, "<dir>/prog" + ".cld" would become "<dir>/prog.", another file.
  const std::string dir(58, 'd');
  fs::create_directory(dir);
  // The decoy bears the name a cut would leave: 58 + 5 + 1 = 64 characters out of the full 67. A
  // cut name would therefore load and print "Loaded OK" instead of failing.
  WriteProgram(dir + "/prog.", 0x40);
  const Outcome r = Run({dir + "/prog"});
  EXPECT_EQ(r.out, dir + "/prog.cld: Can't find load file\n");
  EXPECT_EQ(r.code, 1);
}

TEST_F(MorstelTest, SilentBoard) {
  WriteProgram("prog.cld", 0x40);
  boardOptions_ = "answer=none";
  const Outcome r = Run({"prog", "/go"});
  EXPECT_EQ(r.out, "prog.cld: EVM not responding\n");
  EXPECT_EQ(r.code, 1);
  // The two bytes are 10 = round(625000 / 57600) - 1. Nothing follows them, neither load data nor
  // a start.
  EXPECT_EQ(record_.written, (std::vector<std::uint8_t>{0x00, 0x0A})) << "only the rate value";
}

TEST_F(MorstelTest, UnacknowledgedStart) {
  WriteProgram("prog.cld", 0x40);
  boardOptions_ = "ack=none";
  const Outcome r = Run({"prog", "/go"});
  // The load's success is still reported; only the start fails, and that alone makes the exit code
  // 1.
  EXPECT_EQ(r.out, "prog.cld: Loaded OK\nEVM did not acknowledge\n");
  EXPECT_EQ(r.code, 1);
}

TEST_F(MorstelTest, UsageWithoutArgumentsOrOnAHelpRequestTouchesNothing) {
  WriteProgram("prog.cld", 0x40);
  const std::vector<std::vector<std::string>> asks = {
      {}, {"--help"}, {"-h"}, {"-H"}, {"/h"}, {"/?"}, {"-?"}, {"prog", "/go", "--help"}};
  for (const auto& args : asks) {
    const Outcome r = Run(args);
    // front() on an empty vector is undefined, and the first case has no arguments.
    const std::string which = args.empty() ? "(none)" : args.front();
    EXPECT_EQ(r.out, UsageText()) << which;
    EXPECT_EQ(r.err, "") << which;
    EXPECT_EQ(r.code, 0) << which;
  }
  // The recorder was never cleared, so one look at the end covers every run above.
  EXPECT_TRUE(io_.accesses.empty());
  EXPECT_TRUE(io_.claims.empty());
  EXPECT_TRUE(opened_.empty());
}

TEST_F(MorstelTest, RefusedCommandLinesTouchNothing) {
  WriteProgram("prog.cld", 0x40);
  const std::vector<std::vector<std::string>> refused = {
      {"/p5", "prog"},
      {"prog", "/p0"},
      {"/b9", "prog"},
      {"/b-300", "prog"},
      {"/b70000", "prog"},
      {"a", "b", "c", "d", "e", "f", "g", "h", "i", "j", "k"},
      // The UART's rate and the board's lie more than 3 % apart: 57600 against 48077.
      {"/b50000", "prog"},
      {"/b65535", "prog"},
      // The last rate is the one checked: a good one before it does not rescue it.
      {"/b9600", "/b50000", "prog"},
      // Control bytes in an argument are shown escaped, never as themselves.
      {"-p\n"},
      {"/p\x1b[2J", "prog"},
  };
  for (const auto& args : refused) {
    const Outcome r = Run(args);
    EXPECT_EQ(r.code, 1) << args.front();
    EXPECT_EQ(r.out, "") << args.front();
    ASSERT_FALSE(r.err.empty());
    // The first newline is also the last character, so the message is exactly one line. The check
    // for an empty string comes first because size() - 1 would wrap.
    EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << "one line: " << r.err;
    // rfind with position 0 can match only at the start, which makes it a prefix test.
    EXPECT_EQ(r.err.rfind("morstel: ", 0), 0u) << r.err;
    EXPECT_EQ(r.err.find('\x1b'), std::string::npos) << r.err;
  }
  EXPECT_NE(Run({"-p\n"}).err.find("-p\\x0A"), std::string::npos) << Run({"-p\n"}).err;
  EXPECT_TRUE(io_.accesses.empty());
  EXPECT_TRUE(io_.claims.empty());
  EXPECT_TRUE(opened_.empty());
}

TEST_F(MorstelTest, RateTheDeviceRefusesIsOneLineBeforeTheBoardIsTouched) {
  WriteProgram("prog.cld", 0x40);
  // The device holds a reference to this record, so the refusal applies to the one that Run is
  // about to open.
  record_.refused = {28'800};
  const Outcome r = Run({"/b28800", "prog", "/go"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  EXPECT_EQ(r.err, "morstel: COM1: the device does not take 28800 bit/s\n");
  // The rate question goes through AcceptsRate, which the recorder passes on without noting an
  // access, so the list stays empty even though the device was asked.
  EXPECT_TRUE(io_.accesses.empty());
  EXPECT_TRUE(record_.written.empty());

  // A rate it takes loads, and the probe left the line at its rate.
  record_ = {};
  const Outcome ok = Run({"/b28800", "prog"});
  EXPECT_EQ(ok.out, "prog.cld: Loaded OK\n");
  EXPECT_EQ(ok.code, 0);
  // In order: the probe at 28800, the return to 9600, the handshake at 1200, and the load at
  // 28800. Resetting the record also emptied its list of refused rates, which is why the probe now
  // succeeds.
  EXPECT_EQ(record_.rates, (std::vector<std::uint32_t>{28'800, 9'600, 1'200, 28'800}));
}

TEST_F(MorstelTest, PortThatCannotBeOpenedIsOneLine) {
  WriteProgram("prog.cld", 0x40);
  // The board's opener rejects this value, so the callback returns null and the command gets an
  // error instead of a device.
  boardOptions_ = "answer=maybe";
  const Outcome r = Run({"prog"});
  EXPECT_EQ(r.code, 1);
  EXPECT_EQ(r.out, "");
  // Only the start of the line is fixed here.
  EXPECT_EQ(r.err.rfind("morstel: COM1", 0), 0u) << r.err;
  EXPECT_EQ(r.err.find('\n'), r.err.size() - 1) << r.err;
  EXPECT_TRUE(io_.accesses.empty());
}

}  // namespace
}  // namespace dosloader
