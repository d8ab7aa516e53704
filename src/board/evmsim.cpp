// evmsim: the simulated board on a pseudo-terminal, so that programs can be tried over the
// real termios path. It prints the terminal's path (/dev/pts/N) on a line of its own and
// runs the DSP program from the start: a pseudo-terminal carries neither DTR/RTS nor a
// break, so this board cannot be reset or booted. Bytes go both ways at the board's pace.
// It stops on SIGINT or SIGTERM, or when the program that opened the terminal closes it.
//
//   evmsim [OPTIONS]     OPTIONS as after "sim:", e.g. signal=tone:1003.9:-20,trace=t.txt
//   evmsim --list-devices  the sound card inputs that signal=audio:DEVICE can name, and the SDRs

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <stdlib.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio_capture.h"
#include "audio_library_lines.h"
#include "board_options.h"
#include "clock.h"
#include "dsp_program.h"
#include "printable_text.h"
#include "program_factory.h"
#include "sdr_devices.h"
#include "simulated_board.h"

namespace {

constexpr platform::Micros kLongestWait = 100'000;  // [µs] between looks at the terminal
// The board's bytes go to the terminal in batches this far apart, as a USB adapter's latency
// timer sends them: at the line's 1920 bytes/s that is 77 bytes, far inside the terminal's
// buffer, and the process wakes 25 times a second rather than at every line event.
constexpr platform::Micros kForwardInterval = 40'000;  // [µs]
// While host bytes wait: the board's 16-byte transmit FIFO lasts 8.3 ms at 19200 bit/s.
constexpr platform::Micros kFeedInterval = 8'000;  // [µs]
constexpr platform::Micros kClientPoll = 20'000;    // [µs] while nobody has the terminal open
constexpr std::size_t kHostBacklog = 4096;          // host bytes read ahead of the board

volatile sig_atomic_t stopRequested = 0;
void OnStopSignal(int) {
  stopRequested = 1;
}

// A pseudo-terminal master whose slave is already raw, so that nothing is echoed back
// before a client sets its own modes.
int OpenTerminal(std::string& slavePath, std::string& error) {
  const int master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK);
  if (master < 0 || grantpt(master) != 0 || unlockpt(master) != 0) {
    error = std::string("cannot open a pseudo-terminal: ") + std::strerror(errno);
    if (master >= 0) close(master);
    return -1;
  }
  slavePath = ptsname(master);
  const int slave = open(slavePath.c_str(), O_RDWR | O_NOCTTY);
  termios modes{};
  if (slave < 0 || tcgetattr(slave, &modes) != 0) {
    error = "cannot set up " + slavePath + ": " + std::strerror(errno);
    if (slave >= 0) close(slave);
    close(master);
    return -1;
  }
  cfmakeraw(&modes);
  cfsetispeed(&modes, B19200);
  cfsetospeed(&modes, B19200);
  tcsetattr(slave, TCSANOW, &modes);
  close(slave);  // the master now shows POLLHUP until a client opens the slave
  return master;
}

timespec ToTimespec(platform::Micros us) {
  us = std::max<platform::Micros>(us, 0);
  return {static_cast<time_t>(us / 1'000'000), static_cast<long>(us % 1'000'000) * 1000};
}

class Bridge {
 public:
  Bridge(int master, board::SimulatedBoard& device, platform::Clock& clock,
         const sigset_t& waitMask)
      : master_(master), device_(device), clock_(clock), waitMask_(waitMask) {}

  // Runs until a stop signal or until the client closes the terminal. Returns the reason.
  std::string Run() {
    while (!stopRequested) {
      if (!connected_) {
        WaitForClient();
        continue;
      }
      pollfd fd{master_, static_cast<short>(hostBytes_.size() < kHostBacklog ? POLLIN : 0), 0};
      const timespec timeout = ToTimespec(TimeToNextEvent());
      if (ppoll(&fd, 1, &timeout, &waitMask_) < 0 && errno != EINTR) {
        return std::string("poll failed: ") + std::strerror(errno);
      }
      if (fd.revents & POLLIN) TakeHostBytes();
      FeedBoard();
      ForwardBoardBytes();
      lastTurn_ = clock_.Now();
      if ((fd.revents & POLLHUP) && !(fd.revents & POLLIN)) return "the terminal was closed";
    }
    return "stopped";
  }

 private:
  void WaitForClient() {
    pollfd fd{master_, POLLIN, 0};
    if (poll(&fd, 1, 0) >= 0 && !(fd.revents & POLLHUP)) {
      connected_ = true;
      return;
    }
    // Nobody listens: the board talks on, and what it says is lost.
    const timespec timeout = ToTimespec(kClientPoll);
    ppoll(nullptr, 0, &timeout, &waitMask_);
    std::uint8_t lost[256];
    while (device_.Read(lost, sizeof lost) > 0) {
    }
  }

  platform::Micros TimeToNextEvent() {
    const auto next = device_.NextEventTime();
    if (!next) return kLongestWait;
    const platform::Micros batchEnd =
        lastTurn_ + (hostBytes_.empty() ? kForwardInterval : kFeedInterval);
    return std::min(std::max(*next, batchEnd) - clock_.Now(), kLongestWait);
  }

  void TakeHostBytes() {
    std::uint8_t buffer[512];
    const ssize_t n = read(master_, buffer, sizeof buffer);
    if (n > 0) hostBytes_.insert(hostBytes_.end(), buffer, buffer + n);
  }

  void FeedBoard() {
    while (!hostBytes_.empty()) {
      const std::uint8_t b = hostBytes_.front();
      if (device_.Write(&b, 1) == 0) return;
      hostBytes_.pop_front();
    }
  }

  void ForwardBoardBytes() {
    std::uint8_t buffer[512];
    for (;;) {
      const std::size_t n = device_.Read(buffer, sizeof buffer);
      if (n == 0) return;
      // A line does not wait: what the client's terminal cannot take is lost.
      if (write(master_, buffer, n) < 0 && errno != EAGAIN && errno != EIO) return;
    }
  }

  int master_;
  board::SimulatedBoard& device_;
  platform::Clock& clock_;
  const sigset_t& waitMask_;
  bool connected_ = false;
  platform::Micros lastTurn_ = 0;  // [µs] when the board was last brought up to date
  std::deque<std::uint8_t> hostBytes_;  // read from the terminal, not yet taken by the board
};

int Usage() {
  std::fprintf(stderr,
               "usage: evmsim [OPTIONS]\n"
               "  runs the simulated board's DSP program on a pseudo-terminal and prints its "
               "path\n"
               "  OPTIONS: comma-separated, as after \"sim:\", e.g. "
               "signal=tone:1003.9:-20,trace=t.txt\n"
               "usage: evmsim --list-devices\n"
               "  lists the sound card inputs that signal=audio:DEVICE takes by number or name,\n"
               "  and the SDRs with the arguments that select them for signal=sdr\n");
  return 2;
}

int ListDevices() {
  std::vector<board::AudioDevice> inputs;
  std::optional<int> defaultNumber;
  std::string error;
  const bool audio = board::ListAudioInputs(inputs, defaultNumber, error);
  if (!audio) {
    std::fprintf(stderr, "evmsim: %s\n", texts::PrintableText(error).c_str());
  } else {
    std::fputs(board::FormatDeviceList(inputs).c_str(), stdout);
    for (const auto& d : inputs) {
      if (defaultNumber && d.number == *defaultNumber) {
        std::printf("default input: %d '%s'\n", d.number, d.name.c_str());
      }
    }
  }
  // Beside the sound cards, the receivers SoapySDR finds (whose modules may log as they load).
  std::fflush(stdout);
  std::fputs(sdr::FormatSdrDeviceList(sdr::ListSdrDevices()).c_str(), stdout);
  return audio ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  // First, while no thread exists.
  const board::AudioLibraryLines quietAudioLibrary;
  if (argc > 2) return Usage();
  const std::string optionText = argc == 2 ? argv[1] : "";
  if (optionText == "-h" || optionText == "--help") return Usage();
  if (optionText == "--list-devices") return ListDevices();

  platform::SteadyClock clock;
  std::string error;
  const std::unique_ptr<board::SimulatedBoard> board =
      board::MakeSimulatedBoard(optionText, clock, error);
  if (!board) {
    std::fprintf(stderr, "evmsim: %s\n", texts::PrintableText(error).c_str());
    return 1;
  }
  board::SimulatedBoard& device = *board;

  // The stop signals stay blocked except while waiting, so none is missed between checks.
  struct sigaction action {};
  action.sa_handler = OnStopSignal;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
  signal(SIGPIPE, SIG_IGN);
  sigset_t stopSignals, waitMask;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  sigprocmask(SIG_BLOCK, &stopSignals, &waitMask);
  sigdelset(&waitMask, SIGINT);
  sigdelset(&waitMask, SIGTERM);

  std::string slavePath;
  const int master = OpenTerminal(slavePath, error);
  if (master < 0) {
    std::fprintf(stderr, "evmsim: %s\n", texts::PrintableText(error).c_str());
    return 1;
  }
  device.SetLineRate(board::kProgramLineRate);
  if (!device.StartProgramNow()) {
    std::fprintf(stderr, "evmsim: the board has no program to run\n");
    close(master);
    return 1;
  }
  std::printf("%s\n", slavePath.c_str());
  std::fflush(stdout);

  Bridge bridge(master, device, clock, waitMask);
  const std::string reason = bridge.Run();
  device.Close();
  close(master);
  std::fprintf(stderr, "evmsim: %s\n", texts::PrintableText(reason).c_str());
  return 0;
}
