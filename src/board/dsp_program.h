#pragma once
// The DSP program of tirnak.cld as the simulated board runs it: it samples its input at 8000
// samples per second, mixes it down around the commanded centre frequency, filters and
// decimates to 100 / 2^k complex samples per second, and sends each sample as an I and a Q
// word in 6-bit groups. The host steers it with single command bytes:
//   00gggggg  a frequency group; groups shift into a 24-bit phase step
//   01gggggg  the last frequency group: the phase step takes effect
//   10kkkkkk  scan-width code k (0..5; others ignored)
//   11gggggg  input gain g (0..15, 1.5 dB a step; others ignored)

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "front_end.h"
#include "running_program.h"
#include "signal_source.h"

namespace board {

constexpr std::uint32_t kProgramLineRate = 19200;    // [bit/s]
constexpr std::uint32_t kStartPhaseStep = 0x200000;  // 1000 Hz
constexpr platform::Micros kInputPeriod = 125;       // [µs] one input sample at 8000/s
// [µs] A live source is looked at no more often than this while it has too little for a sample.
constexpr platform::Micros kLivePollPeriod = 20'000;

// Appends the four bytes of a 24-bit word: three groups, then the last with `marker` (0x40 for
// an I word, 0x80 for a Q word).
void AppendWord(std::int32_t word, std::uint8_t marker, std::vector<std::uint8_t>& out);

class DspProgram final : public RunningProgram {
 public:
  // Input sample n is taken at startTime + n * kInputPeriod; a live source's as they arrive.
  DspProgram(std::unique_ptr<SignalSource> source, platform::Micros startTime, InputTap tap = {});

  std::uint32_t LineRate() const override { return kProgramLineRate; }
  void HostByte(std::uint8_t b, platform::Micros t) override;
  void Produce(platform::Micros t, std::vector<std::uint8_t>& out) override;
  std::optional<platform::Micros> NextOutputTime() const override;

  const FrontEnd& frontEnd() const { return frontEnd_; }

 private:
  // Runs every input sample taken by time t through the front end.
  void AdvanceTo(platform::Micros t);

  std::unique_ptr<SignalSource> source_;
  InputTap tap_;
  platform::Micros startTime_;         // [µs]
  std::int64_t inputsDone_ = 0;        // input samples taken so far
  platform::Micros advancedTo_;        // [µs] time up to which inputs were taken
  std::uint32_t frequencyGroups_ = 0;  // the groups received, shifted in from the right
  FrontEnd frontEnd_;
  std::vector<double> input_;          // one block of input samples
  std::vector<SampleWords> words_;     // samples of one advance
  std::vector<std::uint8_t> pending_;  // bytes of finished samples not yet produced
};

}  // namespace board
