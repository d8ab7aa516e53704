/*
 * Simulates the board and its serial line as a sequence of timed events, with time moving on only
 * inside calls. Calls from the host first run Advance up to the clock's time, which takes the host
 * line, the board line and the running program through their events in time order. A written byte
 * waits in hostFifo_, spends a frame on the line and reaches the boot firmware or the program;
 * what they answer goes through boardQueue_ and the line into received_, where Read finds it. Each
 * frame keeps the rate it was sent at, and the receiving end's rate when it ends decides what
 * arrives.
 */
#include "simulated_board.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>

#include "line_model.h"
#include "program_factory.h"
#include "program_id.h"
#include "regular_file.h"

namespace board {

namespace {

// Infinity sorts after every real time, so an idle part drops out of the minimum, and Advance
// returns when all three are idle.
constexpr double kNever = std::numeric_limits<double>::infinity();
// Line times are sums of fractional frame times: events this close count as simultaneous,
// so that two 1200 bit/s frames end at the µs they should and not a rounding after it.
constexpr double kTimeSlack = 1e-6;  // [µs]
// The handshake answer: the line held low for a frame's time at the boot rate.
const double kBreakMicros = FrameMicros(kBootRate);

std::string Hex2(std::uint8_t b) {
  char text[3];
  std::snprintf(text, sizeof text, "%02X", b);
  return text;
}

}  // namespace

SimulatedBoard::SimulatedBoard(platform::Clock& clock, BoardOptions options, ProgramFactory factory)
    : clock_(clock),
      options_(std::move(options)),
      factory_(std::move(factory)),
      origin_(static_cast<double>(clock.Now())) {
  hostLineFree_ = boardLineFree_ = origin_;
  // A preloaded program is running before the records open. TraceState and TraceRate come last
  // because Trace drops events while its file is closed, and TraceRate would remember the rate
  // without having written it.
  if (options_.preloaded && factory_) {
    firmware_.RunPreloadedProgram();
    RunProgram(origin_);
  }
  OpenRecord(trace_, options_.traceFile, "trace");
  OpenRecord(dump_, options_.dumpFile, "dump");
  TraceState(origin_);
  TraceRate(origin_);
}

// An empty path leaves the record off. A failure is only noted in openError_, which
// MakeSimulatedBoard turns into a refusal; if both files fail, the later message replaces the
// earlier.
void SimulatedBoard::OpenRecord(std::ofstream& out, const std::string& path, const char* what) {
  if (path.empty()) return;
  // Checked as a regular file first, without blocking: a FIFO would hold the open below.
  std::string why;
  if (!platform::OpenRegularForWriting(path, /*truncate=*/true, why).valid()) {
    openError_ = std::string("simulated board: cannot write the ") + what + " file " + why;
    return;
  }
  out.open(path, std::ios::trunc);
  if (!out) openError_ = std::string("simulated board: cannot write the ") + what + " file " + path;
}

SimulatedBoard::~SimulatedBoard() {
  if (open_) Close();
}

void SimulatedBoard::Close() {
  if (!open_) return;
  // Events up to now must happen before the records close, or the trace and the memory dump would
  // miss them. A frame that ends later is never delivered.
  Advance(static_cast<double>(clock_.Now()));
  WriteDump();
  trace_.close();
  open_ = false;
  program_.reset();
}

void SimulatedBoard::WriteDump() {
  if (!dump_.is_open()) return;
  firmware_.memory().Dump(dump_);
  // The start line is there only if a start address is known; address 0x40 is written as "start
  // 0040".
  if (const auto start = firmware_.StartAddress()) {
    char line[16];
    std::snprintf(line, sizeof line, "start %04X\n", *start);
    dump_ << line;
  }
  dump_.close();
}

// Zero is refused because frame times divide by the rate. Advancing first lets frames that have
// already ended be judged at the old rate. A host frame under way keeps the rate it began with,
// but a board frame under way is received at the new one.
bool SimulatedBoard::SetLineRate(std::uint32_t bitsPerSecond) {
  if (bitsPerSecond == 0) return false;
  if (!open_) return true;
  const double now = static_cast<double>(clock_.Now());
  Advance(now);
  if (bitsPerSecond != hostRate_) {
    hostRate_ = bitsPerSecond;
    Trace(now, "host rate " + std::to_string(hostRate_));
  }
  return true;
}

bool SimulatedBoard::SetDtrRts(bool asserted) {
  if (!open_) return true;
  const double now = static_cast<double>(clock_.Now());
  Advance(now);
  // Only the change from on to off resets the board; repeating a state does nothing.
  if (asserted == linesAsserted_) return true;
  linesAsserted_ = asserted;
  Trace(now, asserted ? "host lines on" : "host lines off");
  if (asserted) return true;
  // The reset comes with the drop: whatever the board was sending is cut off, its program
  // stops, and the boot firmware listens again.
  Trace(now, "board reset");
  // Only the board's side is cleared. Bytes waiting in hostFifo_ still go out and reach the boot
  // firmware, and received_ keeps what had arrived.
  firmware_.Reset();
  boardQueue_.clear();
  boardSending_ = false;
  boardLineFree_ = now;
  program_.reset();
  TraceState(now);
  TraceRate(now);
  return true;
}

std::size_t SimulatedBoard::Read(std::uint8_t* data, std::size_t max) {
  if (!open_) return 0;
  Advance(static_cast<double>(clock_.Now()));
  std::size_t n = 0;
  while (n < max && !received_.empty()) {
    data[n++] = received_.front();
    received_.pop_front();
  }
  return n;
}

std::size_t SimulatedBoard::Write(const std::uint8_t* data, std::size_t count) {
  if (!open_) return count;  // a closed device takes bytes and drops them
  const double now = static_cast<double>(clock_.Now());
  Advance(now);
  const std::size_t pending = hostFifo_.size() + (hostSending_ ? 1 : 0);
  // The byte on the line counts as one place of the FIFO. With 3 places left, a write of 5 takes 3
  // and returns 3, and the caller must offer the rest again. The inner min keeps the unsigned
  // subtraction from wrapping.
  const std::size_t n = std::min(count, kTransmitFifo - std::min(pending, kTransmitFifo));
  for (std::size_t i = 0; i < n; ++i) hostFifo_.push_back({data[i], now});
  Advance(now);  // an idle line starts on the first byte at once
  return n;
}

std::size_t SimulatedBoard::OutputPending() {
  if (!open_) return 0;
  Advance(static_cast<double>(clock_.Now()));
  return hostFifo_.size() + (hostSending_ ? 1 : 0);
}

void SimulatedBoard::DiscardInput() {
  if (!open_) return;
  Advance(static_cast<double>(clock_.Now()));
  received_.clear();
}

void SimulatedBoard::DiscardOutput() {
  if (!open_) return;
  Advance(static_cast<double>(clock_.Now()));
  // A byte already on the line is past recall and still reaches the board.
  hostFifo_.clear();
}

// Reading the flag clears it, so several breaks between two calls are reported as one.
bool SimulatedBoard::TakeBreak() {
  if (!open_) return false;
  Advance(static_cast<double>(clock_.Now()));
  const bool arrived = breakPending_;
  breakPending_ = false;
  return arrived;
}

std::optional<platform::Micros> SimulatedBoard::NextEventTime() {
  if (!open_) return std::nullopt;
  Advance(static_cast<double>(clock_.Now()));
  const double t = std::min({NextHostEvent(), NextBoardEvent(), NextProgramEvent()});
  if (t == kNever) return std::nullopt;
  // Rounded up, so that a sleep until this time reaches the event: 1000.3 gives 1001. The slack is
  // taken off first, so 1000.0000004 gives 1000, where Advance already counts the event as due.
  return static_cast<platform::Micros>(std::ceil(t - kTimeSlack));
}

// Sleeps at most once, until the next event or the timeout. That event may be just the start of a
// frame or a host byte's end, so this can return with nothing to read.
void SimulatedBoard::WaitForInput(platform::Micros timeout) {
  if (!open_) return;
  const platform::Micros now = clock_.Now();
  Advance(static_cast<double>(now));
  if (!received_.empty() || timeout <= 0) return;
  platform::Micros until = now + timeout;
  if (const auto next = NextEventTime(); next && *next < until) until = *next;
  clock_.SleepUntil(until);
  Advance(static_cast<double>(clock_.Now()));
}

void SimulatedBoard::WaitForOutputRoom(std::size_t count, platform::Micros timeout) {
  if (!open_) return;
  const platform::Micros now = clock_.Now();
  Advance(static_cast<double>(now));
  const std::size_t pending = hostFifo_.size() + (hostSending_ ? 1 : 0);
  // The most bytes that may stay for `count` to fit. A count larger than the FIFO waits for it to
  // empty.
  const std::size_t keep = kTransmitFifo - std::min(count, kTransmitFifo);
  if (pending <= keep || timeout <= 0) return;
  // Pending bytes leave at the ends of their frames, one after another at the host's rate.
  const double frame = FrameMicros(hostRate_);
  const auto leaving = static_cast<double>(pending - keep);
  // For 3 bytes to leave at 1200 bit/s (8333.3 µs a frame), a line in mid-frame has room 16666.7
  // µs after that frame's end; an idle one needs all three frames, 25000 µs from now.
  const double roomAt = hostSending_ ? hostFrameEnd_ + (leaving - 1) * frame
                                     : static_cast<double>(now) + leaving * frame;
  const auto until = std::min(now + timeout, static_cast<platform::Micros>(std::ceil(roomAt)));
  clock_.SleepUntil(until);
  Advance(static_cast<double>(clock_.Now()));
}

void SimulatedBoard::AdvanceTo(platform::Micros t) {
  if (open_) Advance(static_cast<double>(t));
}

// Handles one event at a time and looks again, since a step can create another event at the same
// moment or before `until`. Steps get the event's own time, not `until`, so a late call gives the
// same line times as many early ones. On a tie the host line goes first, then the board line, then
// the program.
void SimulatedBoard::Advance(double until) {
  for (;;) {
    const double host = NextHostEvent();
    const double boardLine = NextBoardEvent();
    const double program = NextProgramEvent();
    const double t = std::min({host, boardLine, program});
    if (t > until + kTimeSlack) return;
    if (t == host) {
      HostLineStep(t);
    } else if (t == boardLine) {
      BoardLineStep(t);
    } else {
      ProgramStep(t);
    }
  }
}

// A busy line's next event is the end of its frame. An idle one's is the start of the next frame,
// no earlier than the line became free or the byte was written.
double SimulatedBoard::NextHostEvent() const {
  if (hostSending_) return hostFrameEnd_;
  if (hostFifo_.empty()) return kNever;
  return std::max(hostLineFree_, hostFifo_.front().written);
}

double SimulatedBoard::NextBoardEvent() const {
  if (boardSending_) return boardFrameEnd_;
  if (boardQueue_.empty()) return kNever;
  return std::max(boardLineFree_, boardQueue_.front().ready);
}

double SimulatedBoard::NextProgramEvent() const {
  return program_ ? programNext_ : kNever;
}

// Runs twice for each byte: the first step puts it on the line and fixes its rate, the second, at
// the frame's end, hands it to the board.
void SimulatedBoard::HostLineStep(double t) {
  if (!hostSending_) {
    hostFrame_ = hostFifo_.front();
    hostFifo_.pop_front();
    hostFrameRate_ = hostRate_;
    hostFrameEnd_ = t + FrameMicros(hostFrameRate_);
    hostSending_ = true;
    return;
  }
  hostSending_ = false;
  hostLineFree_ = t;
  if (Tracing()) Trace(t, "host byte " + Hex2(hostFrame_.value));
  BoardReceives(hostFrame_.value, hostFrameRate_, t);
}

void SimulatedBoard::BoardLineStep(double t) {
  if (!boardSending_) {
    boardFrame_ = boardQueue_.front();
    boardQueue_.pop_front();
    boardFrameEnd_ = t + (boardFrame_.isBreak ? kBreakMicros : FrameMicros(boardFrame_.rate));
    boardSending_ = true;
    return;
  }
  boardSending_ = false;
  boardLineFree_ = t;
  std::optional<std::uint8_t> got;
  if (boardFrame_.isBreak) {
    Trace(t, "board break");
    breakPending_ = true;
    // A break shows up twice on the host's side: as the flag for TakeBreak and as a zero byte
    // among the input, whatever the host's rate.
    got = 0x00;
  } else {
    if (Tracing()) Trace(t, "board byte " + Hex2(boardFrame_.value));
    got = ReceiveFrame(boardFrame_.value, boardFrame_.rate, hostRate_);
  }
  // When the buffer is full, the newest byte is lost and the older ones stay.
  if (got && received_.size() < kReceiveBuffer) received_.push_back(*got);
}

void SimulatedBoard::ProgramStep(double t) {
  std::vector<std::uint8_t> out;
  const auto now = static_cast<platform::Micros>(t);
  program_->Produce(now, out);
  const double rate = program_->LineRate();
  // The whole batch is ready at t; the line then spaces the bytes a frame apart.
  for (std::uint8_t b : out) QueueBoardFrame({false, b, rate, t});
  // Without the step of at least 1 µs, a program that kept naming the present would hold Advance
  // at the same t forever.
  const auto next = program_->NextOutputTime();
  // A program that names a time already past is asked again a microsecond later.
  programNext_ = next ? std::max(static_cast<double>(*next), t + 1) : kNever;
}

void SimulatedBoard::BoardReceives(std::uint8_t value, double rate, double t) {
  // The rate the board listens at now, at the frame's end, is the one that counts.
  const std::optional<std::uint8_t> got = ReceiveFrame(value, rate, ListenRate());
  if (!got) return;
  if (firmware_.state() == BoardState::Running) {
    if (program_) {
      program_->HostByte(*got, static_cast<platform::Micros>(t));
      // The byte may have changed when the program next speaks, so its time is read again. An
      // answer may be due at t itself.
      const auto next = program_->NextOutputTime();
      programNext_ = next ? std::max(static_cast<double>(*next), t) : kNever;
    }
    return;
  }
  const BootFirmware::Reaction reaction = firmware_.Take(*got);
  if (reaction.answer) {
    TraceState(t);
    TraceRate(t);
    if (options_.answerHandshake) QueueBoardFrame({true, 0x00, kBootRate, t});
  }
  if (reaction.ended) {
    TraceState(t);
    TraceRate(t);
  }
  if (reaction.acknowledge) Start(t);
}

void SimulatedBoard::Start(double t) {
  TraceState(t);
  // A board that never acknowledges is one whose start goes wrong: it stays silent.
  if (options_.acknowledgeStart) {
    // Queued before the program starts, so that it goes out ahead of the program's bytes, and at
    // the loading rate even if the program talks at another.
    QueueBoardFrame({false, kStartAck, firmware_.LoadRate(), t});
    // Started anywhere else, the processor runs something that is not our program.
    if (factory_ && firmware_.memory().HoldsProgramId() &&
        firmware_.StartAddress() == kProgramEntryAddress)
      RunProgram(t);
  }
  // Comes after RunProgram because the rate the board listens at depends on whether a program is
  // running.
  TraceRate(t);
}

// The caller checks factory_ first, as calling an empty std::function throws. A factory that
// returns null leaves the board running without a program: it ignores host bytes and stays silent.
void SimulatedBoard::RunProgram(double t) {
  program_ = factory_(static_cast<platform::Micros>(t));
  if (!program_) return;
  const auto next = program_->NextOutputTime();
  programNext_ = next ? std::max(static_cast<double>(*next), t) : kNever;
}

// Starts the program with no handshake, load or acknowledgement, and without the checks of program
// id and entry address that Start makes.
bool SimulatedBoard::StartProgramNow() {
  if (!open_ || !factory_) return false;
  const double now = static_cast<double>(clock_.Now());
  Advance(now);
  firmware_.RunWithoutBoot();
  TraceState(now);
  RunProgram(now);
  TraceRate(now);
  return program_ != nullptr;
}

void SimulatedBoard::QueueBoardFrame(const BoardFrame& frame) {
  // A program that outruns its line loses what the board cannot hold.
  if (boardQueue_.size() < kReceiveBuffer) boardQueue_.push_back(frame);
}

// The rate the board receives at, which the host must match within tolerance: the boot rate until
// loading, then the load rate, then the program's own if there is one.
double SimulatedBoard::ListenRate() const {
  switch (firmware_.state()) {
    case BoardState::Loading:
      return firmware_.LoadRate();
    case BoardState::Running:
      return program_ ? program_->LineRate() : firmware_.LoadRate();
    default:
      return kBootRate;
  }
}

void SimulatedBoard::Trace(double t, const std::string& event) {
  if (!trace_.is_open()) return;
  char stamp[32];
  // Seconds since the board was made: an event 8333.333 µs in is stamped 0.008333.
  std::snprintf(stamp, sizeof stamp, "%.6f ", (t - origin_) / 1e6);
  trace_ << stamp << event << '\n' << std::flush;
}

void SimulatedBoard::TraceState(double t) {
  Trace(t, std::string("board state ") + BoardStateName(firmware_.state()));
}

void SimulatedBoard::TraceRate(double t) {
  const double rate = ListenRate();
  if (rate == lastRate_) return;
  lastRate_ = rate;
  Trace(t, "board rate " + std::to_string(std::lround(rate)));
}

std::unique_ptr<platform::SerialDevice> OpenSimulatedBoard(const std::string& options,
                                                           platform::Clock& clock,
                                                           std::string& error) {
  return MakeSimulatedBoard(options, clock, error);
}

// Makes no board and opens no record, so a trace or dump path that cannot be written is not found
// here.
std::optional<std::string> SimulatedBoardProblem(const std::string& options) {
  BoardOptions parsed;
  std::string error;
  if (!ParseBoardOptions(options, parsed, error)) return error;
  return ProgramOptionsProblem(parsed);
}

std::unique_ptr<SimulatedBoard> MakeSimulatedBoard(const std::string& options,
                                                   platform::Clock& clock, std::string& error,
                                                   InputTap tap, SourceMaker source) {
  BoardOptions parsed;
  if (!ParseBoardOptions(options, parsed, error)) return nullptr;
  // MakeProgramFactory reports failure through this text, so a message left from earlier would be
  // taken for a new one.
  error.clear();
  ProgramFactory factory = MakeProgramFactory(parsed, clock, error, std::move(tap), std::move(source));
  if (!error.empty()) return nullptr;
  // The factory holds its own copies of the options it needs, so `parsed` can be moved into the
  // board.
  auto device = std::make_unique<SimulatedBoard>(clock, std::move(parsed), std::move(factory));
  if (!device->openError().empty()) {
    error = device->openError();
    return nullptr;
  }
  return device;
}

}  // namespace board
