#include "posix_serial_device.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <iterator>
#include <cerrno>
#include <cstring>
#include <utility>

#include "termios_rate.h"

namespace platform {
namespace {

constexpr std::uint8_t kMark = 0xFF;

struct SpeedEntry {
  std::uint32_t rate;  // [bit/s]
  speed_t speed;
};

constexpr std::array kSpeeds{
    SpeedEntry{50, B50},           SpeedEntry{75, B75},           SpeedEntry{110, B110},
    SpeedEntry{134, B134},         SpeedEntry{150, B150},         SpeedEntry{200, B200},
    SpeedEntry{300, B300},         SpeedEntry{600, B600},         SpeedEntry{1200, B1200},
    SpeedEntry{1800, B1800},       SpeedEntry{2400, B2400},       SpeedEntry{4800, B4800},
    SpeedEntry{9600, B9600},       SpeedEntry{19200, B19200},     SpeedEntry{38400, B38400},
    SpeedEntry{57600, B57600},     SpeedEntry{115200, B115200},   SpeedEntry{230400, B230400},
    SpeedEntry{460800, B460800},   SpeedEntry{500000, B500000},   SpeedEntry{576000, B576000},
    SpeedEntry{921600, B921600},   SpeedEntry{1000000, B1000000}, SpeedEntry{1152000, B1152000},
    SpeedEntry{1500000, B1500000}, SpeedEntry{2000000, B2000000}, SpeedEntry{2500000, B2500000},
    SpeedEntry{3000000, B3000000}, SpeedEntry{3500000, B3500000}, SpeedEntry{4000000, B4000000},
};

std::uint32_t RateOf(speed_t speed) {
  for (const auto& e : kSpeeds)
    if (e.speed == speed) return e.rate;
  return 0;
}

std::string Describe(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

// Raw 8N1, receiver on, modem-status lines ignored, no flow control; breaks and 0xFF bytes
// marked in the stream (PARMRK) rather than turned into signals or NULs.
void MakeRawWithBreakMarks(termios& t) {
  cfmakeraw(&t);
  t.c_cflag &= ~(CSIZE | PARENB | CSTOPB | CRTSCTS);
  t.c_cflag |= CS8 | CLOCAL | CREAD;
  t.c_iflag &= ~(IGNBRK | BRKINT | IGNPAR | INPCK | ISTRIP | IXON | IXOFF | IXANY);
  t.c_iflag |= PARMRK;
  // VMIN 1 with O_NONBLOCK: an empty queue reads as EAGAIN, so a read of 0 means hang-up.
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
}

}  // namespace

void ParmrkParser::Hold(std::uint8_t b) {
  if (heldCount_ < std::size(held_)) held_[heldCount_++] = b;
}

std::size_t ParmrkParser::Parse(const std::uint8_t* in, std::size_t count, std::uint8_t* out) {
  std::size_t n = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t b = in[i];
    switch (state_) {
      case State::kData:
        if (b == kMark)
          state_ = State::kAfterMark;
        else
          Hold(b);
        break;
      case State::kAfterMark:
        if (b == kMark) {
          Hold(kMark);
          state_ = State::kData;
        } else if (b == 0) {
          state_ = State::kAfterMarkZero;
        } else {
          // Not a sequence the line discipline makes; keep both bytes rather than lose one.
          Hold(kMark);
          Hold(b);
          state_ = State::kData;
        }
        break;
      case State::kAfterMarkZero:
        // \377 \0 \0 is a break; \377 \0 c is a byte c received with a line error.
        if (b == 0) breakSeen_ = true;
        Hold(b);
        state_ = State::kData;
        break;
    }
    // in[0..i] has been read, so out[0..i] is free to write.
    n += TakeHeld(out + n, i + 1 - n);
  }
  return n;
}

std::size_t ParmrkParser::TakeHeld(std::uint8_t* out, std::size_t room) {
  const std::size_t moved = std::min(room, heldCount_);
  std::copy(held_, held_ + moved, out);
  std::copy(held_ + moved, held_ + heldCount_, held_);
  heldCount_ -= moved;
  return moved;
}

bool ParmrkParser::TakeBreak() {
  return std::exchange(breakSeen_, false);
}

std::optional<unsigned> TermiosSpeed(std::uint32_t bitsPerSecond) {
  for (const auto& e : kSpeeds)
    if (e.rate == bitsPerSecond) return static_cast<unsigned>(e.speed);
  return std::nullopt;
}

Micros HardwareFifoTime(std::uint32_t bitsPerSecond) {
  constexpr Micros kBitsPerCharacter = 10;  // start, 8 data, stop
  if (bitsPerSecond == 0) return 0;
  const Micros bits = kBitsPerCharacter * static_cast<Micros>(kHardwareFifoCharacters);
  return (bits * kMicrosPerSecond + bitsPerSecond - 1) / bitsPerSecond;
}

std::unique_ptr<PosixSerialDevice> PosixSerialDevice::Open(const std::string& path,
                                                           std::string& error, Clock* clock) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) {
    error = Describe("Cannot open", path, errno);
    return nullptr;
  }
  if (!S_ISCHR(st.st_mode)) {
    error = path + " is not a serial device";
    return nullptr;
  }
  const int fd = ::open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    error = Describe("Cannot open", path, errno);
    return nullptr;
  }
  termios t{};
  if (!::isatty(fd) || ::tcgetattr(fd, &t) != 0) {
    ::close(fd);
    error = path + " is not a serial device";
    return nullptr;
  }
  MakeRawWithBreakMarks(t);
  if (::tcsetattr(fd, TCSANOW, &t) != 0) {
    const int err = errno;
    ::close(fd);
    error = Describe("Cannot set up", path, err);
    return nullptr;
  }
  // Whatever arrived before the port was ours is stale.
  ::tcflush(fd, TCIFLUSH);
  const std::uint32_t rate = ReadTermiosRate(fd).value_or(RateOf(cfgetospeed(&t)));
  return std::unique_ptr<PosixSerialDevice>(new PosixSerialDevice(fd, path, rate, clock));
}

PosixSerialDevice::PosixSerialDevice(int fd, std::string path, std::uint32_t lineRate, Clock* clock)
    : fd_(fd), path_(std::move(path)), lineRate_(lineRate), clock_(clock ? *clock : steadyClock_) {}

PosixSerialDevice::~PosixSerialDevice() {
  Close();
}

bool PosixSerialDevice::SetLineRate(std::uint32_t bitsPerSecond) {
  if (bitsPerSecond == 0 || !Live()) return false;
  WaitUntilSent();
  if (ApplyRate(bitsPerSecond)) {
    lineRate_ = bitsPerSecond;
    return true;
  }
  if (lineRate_ != 0) ApplyRate(lineRate_);
  return false;
}

bool PosixSerialDevice::ApplyRate(std::uint32_t bitsPerSecond) {
  if (const auto speed = TermiosSpeed(bitsPerSecond)) {
    termios t{};
    if (::tcgetattr(fd_, &t) != 0) return false;
    if (cfsetispeed(&t, *speed) != 0 || cfsetospeed(&t, *speed) != 0) return false;
    return ::tcsetattr(fd_, TCSANOW, &t) == 0;
  }
  // A driver that cannot make the rate clamps it or falls back to another: that is a refusal.
  return WriteArbitraryTermiosRate(fd_, bitsPerSecond) == bitsPerSecond;
}

void PosixSerialDevice::WaitUntilSent() {
  if (!unsent_) return;
  // tcdrain returns once the driver has handed the UART everything; the UART's FIFO and
  // shift register may still hold characters that would go out at the new rate.
  while (::tcdrain(fd_) != 0 && errno == EINTR) {
  }
  clock_.SleepUntil(clock_.Now() + HardwareFifoTime(lineRate_));
  unsent_ = false;
}

bool PosixSerialDevice::SetDtrRts(bool asserted) {
  if (!Live()) return false;
  int lines = TIOCM_DTR | TIOCM_RTS;
  return ::ioctl(fd_, asserted ? TIOCMBIS : TIOCMBIC, &lines) == 0;
}

std::size_t PosixSerialDevice::Read(std::uint8_t* data, std::size_t max) {
  std::size_t n = parser_.TakeHeld(data, max);
  // A read may be all marks (or half a sequence) and decode to nothing: read on until the
  // buffer is full or the device has no more.
  while (Live() && n < max) {
    const ssize_t got = ::read(fd_, data + n, max - n);
    if (got > 0) {
      n += parser_.Parse(data + n, static_cast<std::size_t>(got), data + n);
      continue;
    }
    if (got == 0 || errno == EIO) MarkHungUp();
    if (got < 0 && errno == EINTR) continue;
    break;
  }
  return n + parser_.TakeHeld(data + n, max - n);
}

std::size_t PosixSerialDevice::Write(const std::uint8_t* data, std::size_t count) {
  if (!Live()) return 0;
  if (count > 0) unsent_ = true;
  std::size_t n = 0;
  while (n < count) {
    const ssize_t put = ::write(fd_, data + n, count - n);
    if (put > 0) {
      n += static_cast<std::size_t>(put);
      continue;
    }
    if (put < 0 && errno == EINTR) continue;
    if (put < 0 && (errno == EIO || errno == EPIPE)) {
      MarkHungUp();
      break;
    }
    break;  // EAGAIN: the rest may be offered again
  }
  return n;
}

std::size_t PosixSerialDevice::OutputPending() {
  if (!Live()) return 0;
  int pending = 0;
  if (::ioctl(fd_, TIOCOUTQ, &pending) != 0 || pending < 0) return 0;
  return static_cast<std::size_t>(pending);
}

void PosixSerialDevice::DiscardInput() {
  parser_.Reset();
  if (Live()) ::tcflush(fd_, TCIFLUSH);
}

void PosixSerialDevice::DiscardOutput() {
  if (Live()) ::tcflush(fd_, TCOFLUSH);
}

void PosixSerialDevice::WaitForInput(Micros timeout) {
  if (!Live()) return;
  pollfd p{fd_, POLLIN, 0};
  const Micros ms = timeout <= 0 ? 0 : (timeout + 999) / 1000;
  const int r = ::poll(&p, 1, ms > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(ms));
  if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) MarkHungUp();
}

void PosixSerialDevice::WaitForOutputRoom(std::size_t, Micros timeout) {
  if (!Live()) return;
  pollfd p{fd_, POLLOUT, 0};
  const Micros ms = timeout <= 0 ? 0 : (timeout + 999) / 1000;
  const int r = ::poll(&p, 1, ms > 1'000'000'000 ? 1'000'000'000 : static_cast<int>(ms));
  if (r > 0 && (p.revents & (POLLHUP | POLLERR | POLLNVAL)) != 0) MarkHungUp();
}

bool PosixSerialDevice::TakeHangUp() {
  if (!hungUp_ || hangUpReported_) return false;
  hangUpReported_ = true;
  return true;
}

void PosixSerialDevice::MarkHungUp() {
  // The descriptor stays open until Close(), so its number cannot be reused under an event
  // loop that has not yet stopped watching it.
  hungUp_ = true;
}

void PosixSerialDevice::Close() {
  if (fd_ >= 0) ::close(fd_);
  fd_ = -1;
}

}  // namespace platform
