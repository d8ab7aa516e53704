// The built evmsim on a pseudo-terminal, read through the termios serial device.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "bin_dir.h"
#include "dsp_commands.h"
#include "dsp_program.h"
#include "posix_serial_device.h"
#include "pulse_daemon.h"

extern char** environ;

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kDeadline = std::chrono::seconds(5);  // for any one thing evmsim must do

std::string EvmsimPath() {
  return (testsupport::BinDir() / "evmsim").string();
}

// evmsim as a child process, its standard output and error on pipes.
class Evmsim {
 public:
  explicit Evmsim(const std::string& options) {
    int out[2], err[2];
    if (pipe(out) != 0 || pipe(err) != 0) return;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    const std::string path = EvmsimPath();
    std::vector<char*> argv{const_cast<char*>(path.c_str()), const_cast<char*>(options.c_str()),
                            nullptr};
    if (posix_spawn(&pid_, path.c_str(), &actions, nullptr, argv.data(), environ) != 0) pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    close(err[1]);
    out_ = out[0];
    err_ = err[0];
  }
  ~Evmsim() {
    if (pid_ > 0 && !exited_) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    if (out_ >= 0) close(out_);
    if (err_ >= 0) close(err_);
  }

  bool Started() const { return pid_ > 0; }

  // The first line of standard output, or "" if none comes in time.
  std::string FirstLine() {
    std::string line;
    const auto until = Clock::now() + kDeadline;
    while (Clock::now() < until) {
      pollfd fd{out_, POLLIN, 0};
      if (poll(&fd, 1, 100) <= 0) continue;
      char c;
      if (read(out_, &c, 1) != 1) break;
      if (c == '\n') return line;
      line += c;
    }
    return "";
  }

  // Waits for the process to end; its exit status, or -1 if it is still running.
  int WaitForExit() {
    const auto until = Clock::now() + kDeadline;
    while (Clock::now() < until) {
      int status = 0;
      if (waitpid(pid_, &status, WNOHANG) == pid_) {
        exited_ = true;
        return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
      }
      poll(nullptr, 0, 20);
    }
    return -1;
  }

  std::string ErrorText() {
    std::string text;
    char buffer[256];
    for (;;) {
      pollfd fd{err_, POLLIN, 0};
      if (poll(&fd, 1, 0) <= 0) break;
      const ssize_t n = read(err_, buffer, sizeof buffer);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    return text;
  }

  void Signal(int sig) { kill(pid_, sig); }

 private:
  pid_t pid_ = -1;
  int out_ = -1;
  int err_ = -1;
  bool exited_ = false;
};

// Opens the terminal evmsim names on its first line, at the start-up rate of 19200 bit/s.
// Null, with the reason in `why`, when it names none or it cannot be opened.
std::unique_ptr<platform::PosixSerialDevice> OpenItsTerminal(Evmsim& evmsim, std::string& why) {
  const std::string path = evmsim.FirstLine();
  if (path.rfind("/dev/pts/", 0) != 0) {
    why = "no terminal on the first line: '" + path + "' " + evmsim.ErrorText();
    return nullptr;
  }
  auto port = platform::PosixSerialDevice::Open(path, why);
  if (port && !port->SetLineRate(19200)) {
    why = path + ": the line rate cannot be set to 19200";
    return nullptr;
  }
  return port;
}

// Samples decoded by the host's rule (the last four groups make a word), from the first
// complete sample on.
struct Decoder {
  void Take(const std::uint8_t* data, std::size_t n) {
    for (std::size_t k = 0; k < n; ++k) {
      acc = ((acc << 6) | (data[k] & 0x3F)) & 0xFFFFFF;
      const auto word = static_cast<std::int32_t>(acc << 8) >> 8;
      if ((data[k] & 0xC0) == 0x40) {
        i = word;
        haveI = true;
      } else if ((data[k] & 0xC0) == 0x80 && haveI) {
        samples.emplace_back(i, word);
        haveI = false;
      }
    }
  }
  std::uint32_t acc = 0;
  std::int32_t i = 0;
  bool haveI = false;
  std::vector<std::complex<double>> samples;
};

// Reads until `count` more samples have arrived or the deadline passes.
void ReadSamples(platform::PosixSerialDevice& port, Decoder& decoder, std::size_t count) {
  const std::size_t want = decoder.samples.size() + count;
  const auto until = Clock::now() + kDeadline;
  while (decoder.samples.size() < want && Clock::now() < until) {
    port.WaitForInput(200'000);
    std::uint8_t buffer[256];
    const std::size_t n = port.Read(buffer, sizeof buffer);
    decoder.Take(buffer, n);
  }
}

// Mean rotation per sample [Hz at 100 samples/s] and mean magnitude of samples [from, end).
void Measure(const Decoder& d, std::size_t from, double& hz, double& magnitude) {
  std::complex<double> turn = 0.0;
  magnitude = 0.0;
  for (std::size_t k = from + 1; k < d.samples.size(); ++k) {
    turn += d.samples[k] * std::conj(d.samples[k - 1]);
    magnitude += std::abs(d.samples[k]);
  }
  magnitude /= static_cast<double>(d.samples.size() - from - 1);
  hz = std::arg(turn) / (2 * std::numbers::pi) * 100.0;
}

TEST(Evmsim, StreamsOverAPseudoTerminalAndTakesCommandsThere) {
  Evmsim evmsim("signal=tone:1003.9:-20");
  ASSERT_TRUE(evmsim.Started()) << EvmsimPath();
  std::string why;
  auto port = OpenItsTerminal(evmsim, why);
  ASSERT_NE(port, nullptr) << why;
  Decoder decoder;
  ReadSamples(*port, decoder, 60);
  ASSERT_GE(decoder.samples.size(), 60u);
  double hz = 0.0, magnitude = 0.0;
  Measure(decoder, 40, hz, magnitude);  // past the filters' start
  EXPECT_NEAR(hz, 3.9, 0.01);
  EXPECT_NEAR(magnitude, board::kFullScaleAmplitude * 0.1, board::kFullScaleAmplitude * 1e-3);

  // +6 dB of input gain and a centre 2 Hz higher, sent through the terminal.
  const auto centre = dsplink::FrequencyCommand(1002.0);
  const std::uint8_t command[] = {dsplink::InputGainCommand(4), centre[0], centre[1], centre[2],
                                  centre[3]};
  ASSERT_EQ(port->Write(command, sizeof command), sizeof command);
  const std::size_t before = decoder.samples.size();
  ReadSamples(*port, decoder, 70);
  ASSERT_GE(decoder.samples.size(), before + 70);
  Measure(decoder, before + 40, hz, magnitude);
  EXPECT_NEAR(hz, 1.9, 0.01);
  EXPECT_NEAR(20 * std::log10(magnitude / (board::kFullScaleAmplitude * 0.1)), 6.0, 0.05);

  evmsim.Signal(SIGTERM);
  EXPECT_EQ(evmsim.WaitForExit(), 0);
}

TEST(Evmsim, RunsTheBoardOnASoundCardInput) {
  boardtest::PulseDaemon daemon;
  ASSERT_TRUE(daemon.Start()) << daemon.log();
  boardtest::UsingDaemon reachDaemon(daemon);
  const double hz = 1003.9;
  boardtest::TonePlayer player(daemon, {hz, 0.1}, {hz, 0.1}, 60.0);
  ASSERT_TRUE(player.Started());
  Evmsim evmsim("signal=audio:pulse");
  std::string why;
  auto port = OpenItsTerminal(evmsim, why);
  ASSERT_NE(port, nullptr) << why;
  Decoder decoder;
  // Audio comes a second or two after the device opens: give it three deadlines.
  for (int k = 0; k < 3 && decoder.samples.size() < 100; ++k) {
    ReadSamples(*port, decoder, 100 - decoder.samples.size());
  }
  ASSERT_GE(decoder.samples.size(), 100u);
  double shown = 0.0, magnitude = 0.0;
  Measure(decoder, 40, shown, magnitude);
  EXPECT_NEAR(shown, hz - 1000.0, 0.01);
  EXPECT_NEAR(20 * std::log10(magnitude / (board::kFullScaleAmplitude * 0.1)), 0.0, 0.3);
  evmsim.Signal(SIGTERM);
  EXPECT_EQ(evmsim.WaitForExit(), 0);
}

// A sound server that goes away is told once, in the program's words; the audio library's own
// "Expression ... failed" lines (three at each loss) stay off the terminal.
TEST(Evmsim, ASoundServerThatGoesAwayIsToldOnceInOurWordsAlone) {
  boardtest::PulseDaemon daemon;
  ASSERT_TRUE(daemon.Start()) << daemon.log();
  boardtest::UsingDaemon reachDaemon(daemon);
  Evmsim evmsim("signal=audio:pulse");
  std::string why;
  auto port = OpenItsTerminal(evmsim, why);
  ASSERT_NE(port, nullptr) << why;
  Decoder decoder;
  for (int k = 0; k < 3 && decoder.samples.size() < 50; ++k) {
    ReadSamples(*port, decoder, 50 - decoder.samples.size());
  }
  ASSERT_GE(decoder.samples.size(), 50u);

  daemon.Stop();
  std::string told;
  const auto until = Clock::now() + 2 * kDeadline;
  while (told.find("went away") == std::string::npos && Clock::now() < until) {
    ReadSamples(*port, decoder, 10);
    told += evmsim.ErrorText();
  }
  // The board goes on (silence), and the library has had its say by now.
  ReadSamples(*port, decoder, 50);
  told += evmsim.ErrorText();
  EXPECT_NE(told.find("audio input 'pulse' went away at "), std::string::npos) << told;
  EXPECT_EQ(told.find("Expression"), std::string::npos) << told;
  EXPECT_EQ(std::count(told.begin(), told.end(), '\n'), 1) << told;
  evmsim.Signal(SIGTERM);
  EXPECT_EQ(evmsim.WaitForExit(), 0);
}

TEST(Evmsim, SendsTheBoardsBytesInBatchesNotOneAtATime) {
  Evmsim evmsim("signal=noise:-40");
  const std::string path = evmsim.FirstLine();
  ASSERT_FALSE(path.empty()) << evmsim.ErrorText();
  std::string error;
  auto port = platform::PosixSerialDevice::Open(path, error);
  ASSERT_NE(port, nullptr) << error;
  Decoder decoder;
  ReadSamples(*port, decoder, 2);  // the stream has begun

  // 40 samples are 320 bytes, 0.4 s at the start-up rate: byte by byte that would be a
  // read every 1.25 ms; batched, a few dozen milliseconds apart.
  constexpr auto kMinGap = std::chrono::milliseconds(20);
  int bursts = 0;
  const auto start = Clock::now();
  const std::size_t want = decoder.samples.size() + 40;
  while (decoder.samples.size() < want && Clock::now() < start + kDeadline) {
    port->WaitForInput(200'000);
    std::uint8_t buffer[256];
    const std::size_t n = port->Read(buffer, sizeof buffer);
    bursts += n > 0;
    decoder.Take(buffer, n);
  }
  ASSERT_GE(decoder.samples.size(), want);
  EXPECT_LE(bursts, (Clock::now() - start) / kMinGap + 2);
}

TEST(Evmsim, EndsWhenTheProgramThatOpenedTheTerminalClosesIt) {
  Evmsim evmsim("signal=noise:-40");
  const std::string path = evmsim.FirstLine();
  ASSERT_FALSE(path.empty()) << evmsim.ErrorText();
  std::string error;
  auto port = platform::PosixSerialDevice::Open(path, error);
  ASSERT_NE(port, nullptr) << error;
  Decoder decoder;
  ReadSamples(*port, decoder, 5);
  EXPECT_GE(decoder.samples.size(), 5u);
  port->Close();
  EXPECT_EQ(evmsim.WaitForExit(), 0);
}

TEST(Evmsim, RefusesBadOptionsWithAMessage) {
  Evmsim evmsim("signal=wav:/nonexistent/x.wav");
  EXPECT_EQ(evmsim.FirstLine(), "");
  EXPECT_EQ(evmsim.WaitForExit(), 1);
  EXPECT_NE(evmsim.ErrorText().find("/nonexistent/x.wav"), std::string::npos);
}

}  // namespace
