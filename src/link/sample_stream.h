#pragma once
// The board's sample stream: each byte carries a 6-bit group in its low bits and a marker
// in its top two (00 and 11: a group; 01: the last group of an I word; 10: the last group
// of a Q word, which completes the sample). A word is whatever the last four groups make,
// so the decoder falls back into step by itself after a lost or extra byte.

#include <array>
#include <cstdint>
#include <span>

#include "comm_port.h"
#include "log_file.h"
#include "ring_index.h"

namespace dsplink {

class SampleStream {
 public:
  // Zeroes the rings, the index and the accumulator (start-up).
  void Reset();
  // Reads up to 256 received bytes from the port and decodes them. Returns what ReadComm
  // returned; nothing is decoded when that is 0 or negative.
  int ReceiveSamples(CommDriver& driver, int commId);
  // Decodes bytes as if they had just been received, then writes out the log.
  void DecodeBytes(std::span<const std::uint8_t> bytes);
  // Logs the low 24 bits of w when logging is on.
  void LogWord(std::int32_t w) { log_.LogWord(w); }
  // The groups received so far dropped (start-up): the next word starts from nothing.
  void ClearAccumulator() { rxAccumulator_ = 0; }

  // The groups received so far, as a signed 24-bit value sign-extended to 32 bits.
  std::int32_t RxAccumulator() const { return rxAccumulator_; }
  // I and Q words, signed 24-bit.
  const std::array<std::int32_t, kRingSize>& SampleI() const { return sampleI_; }
  const std::array<std::int32_t, kRingSize>& SampleQ() const { return sampleQ_; }
  // The slot the current sample goes to; equally the oldest slot.
  std::uint16_t SampleIndex() const { return sampleIndex_; }
  // The last word completed was an I word: the next one normally is its Q word. A log
  // started now begins with that Q word.
  bool IWordWaiting() const { return iWordWaiting_; }
  // Samples (Q words) stored into the rings since the stream was made: how much of the rings
  // is new since a moment.
  std::uint64_t SamplesStored() const { return samplesStored_; }
  // The raw log the decoded words go to.
  LogFile& Log() { return log_; }
  const LogFile& Log() const { return log_; }

 private:
  // One pass over the bytes; kLog chosen once per batch.
  template <bool kLog>
  void DecodeInto(std::span<const std::uint8_t> bytes);

  std::int32_t rxAccumulator_ = 0;
  std::array<std::int32_t, kRingSize> sampleI_{};
  std::array<std::int32_t, kRingSize> sampleQ_{};
  std::uint16_t sampleIndex_ = 0;
  bool iWordWaiting_ = false;
  std::uint64_t samplesStored_ = 0;
  LogFile log_;
};

}  // namespace dsplink
