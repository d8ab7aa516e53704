#pragma once
// A recording as the render sees it: a stream of I and Q words, when its first word came, the
// tuning from each sample on, and the ticks to analyse it at.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "clock.h"
#include "log_sidecar.h"

namespace cli {

// The words of a recording in order, I and Q alternating.
class WordSource {
 public:
  virtual ~WordSource() = default;
  // Up to `max` words into out; 0 at the end. Throws RenderError on a read failure.
  virtual std::size_t Read(std::int32_t* out, std::size_t max) = 0;
  // The number of words the recording holds (for progress; may be an estimate).
  virtual std::uint64_t TotalWords() const = 0;
};

struct Timeline {
  platform::Micros StartUtc = 0;  // [µs since 1970, UTC] the first word
  int OffsetMinutes = 0;          // local time of the time marks minus UTC [min]
  bool FirstWordIsQ = false;      // the first word completes a sample begun before the recording
  std::vector<dsplink::SidecarTuning> Tunings;  // from sample 0 on
  std::vector<dsplink::SidecarTick> Ticks;      // the live ticks; empty: every 1.25 s
  // [µs] at a sample rate: how long before the end of its newest sample's period the middle
  // of a window's signal was at the input; none: the board's words (peaklog::WindowCentreDelay).
  platform::Micros (*CentreDelay)(double SampleRate) = nullptr;

  // The tuning in force at sample s.
  const dsplink::LogTuning& TuningAt(std::uint64_t sample) const;
};

// Complex samples per second at a scan width code: 100 / 2^code.
double SampleRateOf(int scanWidthCode);

inline constexpr platform::Micros kTickPeriod = 1'250'000;  // [µs] of recording time

// The ticks at which the live program would have analysed the recording.
class TickSchedule {
 public:
  explicit TickSchedule(const Timeline& timeline);
  // The next tick: the words in the recording by then and its time after the start; none when
  // the recorded ticks are used up. Nominal ticks go on for ever: the words run out first.
  std::optional<dsplink::SidecarTick> Next();

 private:
  // Whole samples received by t [µs] after the start, at the recorded tunings' rates.
  std::uint64_t SamplesBy(platform::Micros t) const;

  const Timeline& timeline_;
  std::size_t next_ = 0;  // recorded tick, or nominal tick number - 1
};

}  // namespace cli
