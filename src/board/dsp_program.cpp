/*
 * Turns a signal source's samples into the byte stream that the host reads, and takes the host's
 * one-byte commands. Both HostByte and Produce first call AdvanceTo, which pulls the inputs due by
 * that time through the tap and the front end and queues the resulting bytes in pending_. Produce
 * then empties that queue. Time only moves forward: a call for a time already reached takes no new
 * input.
 */
#include "dsp_program.h"

#include <algorithm>
#include <cmath>

namespace board {

namespace {
constexpr std::size_t kInputBlock = 4096;  // input samples per source read
constexpr std::uint8_t kKindMask = 0xC0;
constexpr std::uint8_t kValueMask = 0x3F;
constexpr std::uint8_t kIMarker = 0x40;
constexpr std::uint8_t kQMarker = 0x80;
constexpr std::uint32_t kWordMask = 0xFFFFFF;  // 24-bit two's complement

// What the converter delivers: clipped at full scale, never NaN.
double ConverterSample(double v) {
  // NaN is tested first because std::clamp would let it through.
  return std::isnan(v) ? 0.0 : std::clamp(v, -1.0, 1.0);
}
}  // namespace

void AppendWord(std::int32_t word, std::uint8_t marker, std::vector<std::uint8_t>& out) {
  const auto bits = static_cast<std::uint32_t>(word) & kWordMask;
  out.push_back(static_cast<std::uint8_t>((bits >> 18) & kValueMask));
  out.push_back(static_cast<std::uint8_t>((bits >> 12) & kValueMask));
  out.push_back(static_cast<std::uint8_t>((bits >> 6) & kValueMask));
  out.push_back(static_cast<std::uint8_t>(marker | (bits & kValueMask)));
}

DspProgram::DspProgram(std::unique_ptr<SignalSource> source, platform::Micros startTime, InputTap tap)
    : source_(std::move(source)),
      tap_(std::move(tap)),
      startTime_(startTime),
      advancedTo_(startTime),
      input_(kInputBlock) {
  frontEnd_.SetPhaseStep(kStartPhaseStep);
  source_->Begin(startTime);
}

void DspProgram::HostByte(std::uint8_t b, platform::Micros t) {
  // Samples taken before the command still go out with the old settings.
  AdvanceTo(t);
  const std::uint8_t value = b & kValueMask;
  switch (b & kKindMask) {
    case 0x00:
      // Groups come highest first and change nothing until the last one: 08 00 00 40 sets the
      // phase step 0x200000.
      frequencyGroups_ = ((frequencyGroups_ << 6) | value) & kPhaseMask;
      break;
    case 0x40:
      frequencyGroups_ = ((frequencyGroups_ << 6) | value) & kPhaseMask;
      frontEnd_.SetPhaseStep(frequencyGroups_);
      break;
    case 0x80:
      frontEnd_.SetScanWidthCode(value);
      break;
    default:
      frontEnd_.SetInputGain(value);
      break;
  }
}

void DspProgram::Produce(platform::Micros t, std::vector<std::uint8_t>& out) {
  AdvanceTo(t);
  out.insert(out.end(), pending_.begin(), pending_.end());
  pending_.clear();
}

std::optional<platform::Micros> DspProgram::NextOutputTime() const {
  if (!pending_.empty()) return advancedTo_;
  if (source_->Live()) {
    // The floor keeps a live source that is short of samples from being polled at every input
    // period.
    const platform::Micros wait = frontEnd_.InputsToNextOutput() * kInputPeriod;
    return advancedTo_ + std::max(wait, kLivePollPeriod);
  }
  // Inputs count from 0, hence the -1: with none done and 80 needed, input 79 completes the
  // output, 9875 µs after the start.
  const std::int64_t lastInput = inputsDone_ + frontEnd_.InputsToNextOutput() - 1;
  return startTime_ + lastInput * kInputPeriod;
}

void DspProgram::AdvanceTo(platform::Micros t) {
  if (t <= advancedTo_) return;
  advancedTo_ = t;
  if (t < startTime_) return;
  // Input n is taken at startTime_ + n * kInputPeriod, so inputs 0..last are due by t; a live
  // source's inputs are due as they arrive.
  const auto ready = source_->Ready(t);
  // The +1 counts input 0, taken at startTime_ itself: 250 µs later three inputs are due.
  const std::int64_t due =
      ready ? inputsDone_ + static_cast<std::int64_t>(*ready) : (t - startTime_) / kInputPeriod + 1;
  while (inputsDone_ < due) {
    const auto n = static_cast<std::size_t>(
        std::min<std::int64_t>(due - inputsDone_, static_cast<std::int64_t>(kInputBlock)));
    source_->Read(input_.data(), n);
    for (std::size_t i = 0; i < n; ++i) input_[i] = ConverterSample(input_[i]);
    // The tap gets the clipped samples and the time of the block's first one, so inputsDone_ must
    // not move before this call.
    if (tap_) tap_(startTime_ + inputsDone_ * kInputPeriod, input_.data(), n);
    words_.clear();
    frontEnd_.Process(input_.data(), n, words_);
    for (const auto& w : words_) {
      AppendWord(w.I, kIMarker, pending_);
      AppendWord(w.Q, kQMarker, pending_);
    }
    inputsDone_ += static_cast<std::int64_t>(n);
  }
}

}  // namespace board
