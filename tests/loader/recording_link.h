#pragma once
// A BootLink for tests: records every operation, answers as the board's boot firmware would
// (on the virtual clock, without line timing), and idles by jumping to the next tick.

#include <functional>
#include <optional>
#include <utility>
#include <vector>

#include "boot_firmware.h"
#include "boot_link.h"
#include "clock.h"
#include "line_model.h"
#include "tick_clock.h"

namespace loader::test {

struct LinkOp {
  enum Kind { Baud, Lines, Byte, Discard, Idle } kind;
  unsigned value = 0;
  std::uint16_t rate = 0;   // [bit/s] the link's rate when the op was made
  platform::Micros at = 0;  // [µs] when it was made
};

class RecordingLink final : public BootLink {
 public:
  explicit RecordingLink(platform::VirtualClock& clock) : clock_(clock), ticks_(clock) {}

  bool answerHandshake = true;
  bool acknowledgeStart = true;
  // SendByte refuses (reports a drop) from this byte on, counting from 0.
  std::optional<std::size_t> dropFrom;
  // The port hangs up once this many bytes were taken.
  std::optional<std::size_t> loseAfter;
  bool lost = false;
  // Runs in every Idle (a test's nested event).
  std::function<void()> onIdle;

  void SetBaud(std::uint16_t rate) override {
    rate_ = rate;
    ops.push_back({LinkOp::Baud, rate, rate_, clock_.Now()});
  }
  void SetLines(bool asserted) override {
    ops.push_back({LinkOp::Lines, asserted ? 1u : 0u, rate_, clock_.Now()});
    // The board resets when the lines drop after they were up.
    if (!asserted && linesUp_) firmware.Reset();
    linesUp_ = asserted;
  }
  bool SendByte(std::uint8_t b) override {
    if (lost || (dropFrom && sent >= *dropFrom)) return false;
    ++sent;
    lost = loseAfter && sent >= *loseAfter;
    ops.push_back({LinkOp::Byte, b, rate_, clock_.Now()});
    if (rate_ == 0) return true;
    if (!board::RatesMatch(rate_, ListenRate())) return true;
    const auto reaction = firmware.Take(b);
    if (reaction.answer && answerHandshake) {
      breakPending_ = true;
      ++waiting_;
    }
    if (reaction.acknowledge && acknowledgeStart) ++waiting_;
    return true;
  }
  bool LinkLost() override { return lost; }
  bool BreakArrived() override { return std::exchange(breakPending_, false); }
  // A break and a byte left over from before the boot (a board that took stray bytes for
  // a handshake).
  void LeaveStrayAnswer() {
    breakPending_ = true;
    ++waiting_;
  }
  bool ByteWaiting() override { return waiting_ > 0; }
  void DiscardInput() override {
    ops.push_back({LinkOp::Discard, 0, rate_, clock_.Now()});
    waiting_ = 0;
  }
  std::uint16_t Ticks() override { return ticks_.Ticks(); }
  void Idle() override {
    ops.push_back({LinkOp::Idle, 0, rate_, clock_.Now()});
    if (onIdle) onIdle();
    clock_.SleepUntil(ticks_.NextTickBoundary());
  }

  // The bytes sent, in order; those sent at one rate.
  std::vector<std::uint8_t> Bytes() const { return BytesAt(0); }
  std::vector<std::uint8_t> BytesAt(std::uint16_t rate) const {
    std::vector<std::uint8_t> out;
    for (const LinkOp& op : ops)
      if (op.kind == LinkOp::Byte && (rate == 0 || op.rate == rate))
        out.push_back(static_cast<std::uint8_t>(op.value));
    return out;
  }
  int Count(LinkOp::Kind kind) const {
    int n = 0;
    for (const LinkOp& op : ops) n += op.kind == kind;
    return n;
  }

  std::vector<LinkOp> ops;
  board::BootFirmware firmware;
  std::size_t sent = 0;

 private:
  double ListenRate() const {
    const auto s = firmware.state();
    return s == board::BoardState::Loading || s == board::BoardState::Running ? firmware.LoadRate()
                                                                              : board::kBootRate;
  }

  platform::VirtualClock& clock_;
  platform::TickClock ticks_;
  std::uint16_t rate_ = 0;
  bool breakPending_ = false;
  bool linesUp_ = false;
  int waiting_ = 0;
};

}  // namespace loader::test
