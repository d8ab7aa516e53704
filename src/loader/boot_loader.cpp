/*
 * Boots a board over a BootLink: resets it, agrees a bit rate by a handshake, sends the sections
 * of a load file and ends with a start or an end command. BootBoard and StartBoard refuse to run
 * while busy_ is set, which matters because Idle() may dispatch events that call back in. Result
 * codes pass up through the return values to Outcome and stay in lastBootResult_ for the caller.
 */
#include "boot_loader.h"

#include <algorithm>
#include <memory>

#include "cld_reader.h"
#include "result_codes.h"

namespace loader {

namespace {

constexpr std::uint16_t kHandshakeBaud = 1200;  // [bit/s]
constexpr std::uint16_t kResetTicks = 2;  // [ticks] lines up, then as long down
constexpr std::uint8_t kStartCommand = 4;
constexpr std::uint8_t kEndCommand = 5;

struct BusyScope {
  explicit BusyScope(bool& flag) : flag_(flag) { flag_ = true; }
  ~BusyScope() { flag_ = false; }
  bool& flag_;
};

}  // namespace

BootLoader::BootLoader(BootLink& link, Variant variant, std::function<bool()> shuttingDown)
    : link_(link),
      variant_(variant),
      shuttingDown_(std::move(shuttingDown)),
      openFile_(&OpenDiskLoadFile) {}

// Taking the code sets it back to 0, which is what lets a Console loader run again after a
// positive result.
std::int16_t BootLoader::TakeBootResult() {
  const std::int16_t code = lastBootResult_;
  lastBootResult_ = 0;
  return code;
}

std::int16_t BootLoader::LastBootResult() const {
  return lastBootResult_;
}
std::uint16_t BootLoader::LastStartAddress() const {
  return lastStartAddress_;
}
bool BootLoader::Busy() const {
  return busy_;
}

// True means that the boot ran, not that it succeeded. A positive result not yet taken blocks a
// Console loader, while a Program one overwrites it. Console ignores start and leaves that to
// StartBoard.
bool BootLoader::BootBoard(const std::string& fileName, std::uint16_t baud, bool start) {
  if (busy_) return false;
  if (variant_ == Variant::Console && lastBootResult_ > 0) return false;
  BusyScope scope(busy_);
  sendFailed_ = false;
  lastBootResult_ = Outcome(RunBoot(fileName, baud, start && variant_ == Variant::Program));
  return true;
}

bool BootLoader::StartBoard(std::uint16_t address) {
  if (busy_ || variant_ != Variant::Console || lastBootResult_ > 0) return false;
  BusyScope scope(busy_);
  sendFailed_ = false;
  lastBootResult_ = Outcome(RunStart(address));
  return true;
}

std::int16_t BootLoader::Outcome(std::int16_t code) {
  // Success, a dropped byte or a silent board over a port that hung up is the loss itself;
  // the load file's own faults keep their codes.
  const bool lineOutcome = code == kLoadOk || code == kCancelled || code == kHandshakeTimeout ||
                           code == kNoStartAck;
  return lineOutcome && link_.LinkLost() ? kPortLost : code;
}

void BootLoader::ResetBoard() {
  // The console loader's reset is its UART driver's own (UartDriver::ResetBoard).
  if (busy_ || variant_ != Variant::Program) return;
  BusyScope scope(busy_);
  ResetPulse();
}

// Handshake sets the rate itself only for Console, so a Program boot depends on this reset for it.
// Shutdown or a lost link cuts the waits short, but the lines still end low.
void BootLoader::ResetPulse() {
  link_.SetLines(true);
  Pulse(kResetTicks);
  link_.SetLines(false);
  // The reset also leaves the link at the handshake rate.
  link_.SetBaud(kHandshakeBaud);
  Pulse(kResetTicks);
}

void BootLoader::Pulse(std::uint16_t ticks) {
  WaitFor(ticks, [] { return false; });
}

std::int16_t BootLoader::RunBoot(const std::string& fileName, std::uint16_t baud, bool start) {
  if (!RateIsValid(baud)) return kBadRate;
  if (variant_ == Variant::Program) {
    ResetPulse();
    if (ShuttingDown()) return kCancelled;
  }
  // The file (and with it every section header) is released on every path out.
  const std::unique_ptr<LoadFile> file = openFile_ ? openFile_(fileName) : nullptr;
  if (!file) return kCantOpenFile;
  CldReader reader(*file);
  // The headers are read before the handshake, so an unreadable file or a bad header ends the boot
  // before the rate is sent.
  if (const std::int16_t code = reader.ReadHeaders(); code != kLoadOk) return code;
  lastStartAddress_ = static_cast<std::uint16_t>(reader.runtimeHeader().StartAddress & 0xFFFF);

  if (const std::int16_t code = Handshake(baud); code != kLoadOk) return code;
  link_.SetBaud(baud);

  if (const std::int16_t code = reader.ReadSectionHeaders(); code != kLoadOk) return code;
  if (const std::int16_t code = SendSections(reader); code != kLoadOk) return code;

  if (!start) return SendByte(kEndCommand) ? kLoadOk : kCancelled;
  if (!SendByte(kStartCommand) || !SendWord(lastStartAddress_)) return kCancelled;
  return AwaitStartAck();
}

std::int16_t BootLoader::RunStart(std::uint16_t address) {
  if (const std::int16_t code = Handshake(kHandshakeBaud); code != kLoadOk) return code;
  if (!SendByte(kStartCommand) || !SendWord(address)) return kCancelled;
  return AwaitStartAck();
}

std::int16_t BootLoader::Handshake(std::uint16_t baud) {
  if (variant_ == Variant::Console) link_.SetBaud(kHandshakeBaud);
  const bool program = variant_ == Variant::Program;
  // A break or bytes that arrived before the reset (a board that took stray bytes for a
  // handshake answers with a break) must not pass for this handshake's answer.
  if (program) {
    link_.DiscardInput();
    // Called for its side effect: asking uses up a break that is already pending.
    link_.BreakArrived();
  }
  if (!SendWord(RateValue(baud))) return kCancelled;
  const WaitEnd end = program ? WaitFor(2, [this] { return link_.BreakArrived(); })
                              : WaitFor(5, [this] { return link_.ByteWaiting(); });
  if (end == WaitEnd::Cancelled) return kCancelled;
  if (end == WaitEnd::TimedOut) return kHandshakeTimeout;
  // AwaitStartAck takes any waiting byte for the ack, so the input that came with this answer is
  // dropped first.
  link_.DiscardInput();
  return kLoadOk;
}

std::int16_t BootLoader::AwaitStartAck() {
  const WaitEnd end = WaitFor(5, [this] { return link_.ByteWaiting(); });
  if (end == WaitEnd::Cancelled) return kCancelled;
  if (end == WaitEnd::TimedOut) return kNoStartAck;
  link_.DiscardInput();
  return kLoadOk;
}

// Each block goes out as a memory space byte, an address word and a count word, followed by its
// 24-bit words. A section longer than kMaxBlockWords is split into blocks with their own headers.
// A repeat block sends RepeatCount as its count and its words that many times.
std::int16_t BootLoader::SendSections(CldReader& reader) {
  std::uint32_t words[kMaxBlockWords];
  for (const SectionHeader& s : reader.sections()) {
    // A repeat block of no locations would have nothing to send, and would never advance.
    if (!s.IsLoaded() || (s.IsRepeatBlock() && s.RepeatCount == 0)) continue;
    if (const std::int16_t code = reader.SeekData(s); code != kLoadOk) return code;
    const auto wordCount = static_cast<std::uint32_t>(s.WordCount);
    const auto perLocation = static_cast<std::uint32_t>(WordsPerLocation(s.MemorySpace));
    const std::uint32_t repeats = s.IsRepeatBlock() ? static_cast<std::uint32_t>(s.RepeatCount) : 1;
    for (std::uint32_t k = 0; k < wordCount;) {
      // kMaxBlockWords has to stay a multiple of what WordsPerLocation returns, or a split would
      // fall inside a location.
      const std::uint32_t n = std::min<std::uint32_t>(wordCount - k, kMaxBlockWords);
      // k counts words but addresses count locations: at two words per location, k = 100 adds 50
      // to LoadAddress.
      const auto address = static_cast<std::uint16_t>(s.LoadAddress + k / perLocation);
      const auto count = static_cast<std::uint16_t>(s.IsRepeatBlock() ? repeats : n / perLocation);
      if (!SendByte(static_cast<std::uint8_t>(s.MemorySpace)) || !SendWord(address) ||
          !SendWord(count)) {
        return kCancelled;
      }
      if (const std::int16_t code = reader.ReadWords(n, words); code != kLoadOk) return code;
      for (std::uint32_t r = 0; r < repeats; ++r) {
        for (std::uint32_t w = 0; w < n; ++w) {
          if (!SendWord24(words[w])) return kCancelled;
        }
      }
      k += n;
    }
  }
  reader.ReleaseSections();
  return kLoadOk;
}

// A failure sticks: once a byte is dropped the rest would be out of step, so later calls fail
// without touching the link until the next BootBoard or StartBoard.
bool BootLoader::SendByte(std::uint8_t b) {
  if (sendFailed_) return false;
  if (!link_.SendByte(b)) sendFailed_ = true;
  return !sendFailed_;
}

bool BootLoader::SendWord(std::uint16_t w) {
  // The high byte goes first, so 0x1234 is sent as 0x12, 0x34.
  return SendByte(static_cast<std::uint8_t>(w >> 8)) && SendByte(static_cast<std::uint8_t>(w));
}

bool BootLoader::SendWord24(std::uint32_t w) {
  return SendByte(static_cast<std::uint8_t>(w >> 16)) &&
         SendByte(static_cast<std::uint8_t>(w >> 8)) && SendByte(static_cast<std::uint8_t>(w));
}

void BootLoader::SetDeadline(std::uint16_t ticks) {
  deadline_.Set(link_.Ticks(), ticks);
}

bool BootLoader::DeadlinePassed() {
  return deadline_.Passed(link_.Ticks());
}

BootLoader::WaitEnd BootLoader::WaitFor(std::uint16_t ticks,
                                        const std::function<bool()>& answered) {
  SetDeadline(ticks);
  for (;;) {
    // The order settles ties. An answer counts even if the deadline has just passed, and a passed
    // deadline outranks a cancellation, so a lost link can end as TimedOut; Outcome then reports
    // it as kPortLost.
    if (answered()) return WaitEnd::Satisfied;
    if (DeadlinePassed()) return WaitEnd::TimedOut;
    if (ShuttingDown() || link_.LinkLost()) return WaitEnd::Cancelled;
    link_.Idle();
  }
}

}  // namespace loader
