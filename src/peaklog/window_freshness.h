#pragma once
// Whether a tick's peak is a measurement: its window of 256 samples must be full of samples
// the board took at the tick's tuning. After start-up, a retune, a new scan width or gain, a
// port that was lost, a board that stopped streaming or the silence an audio outage becomes,
// the rings hold old or empty samples until the filters have settled and 256 new samples
// have come.

#include <cstdint>
#include <optional>
#include <span>

namespace peaklog {

// What a tick knows about its samples.
struct TickSamples {
  double CentreFreq = 0.0;   // [Hz]
  double SampleRate = 0.0;   // [samples/s]
  int InputGain = 0;         // the board's gain setting
  std::uint64_t Stored = 0;  // samples stored into the rings so far
  bool Streaming = true;     // the port is there (false while it is lost or not open)
  // Samples stored after the newest run of an outage's silence in the rings; none: no such
  // run.
  std::optional<int> AfterSilence;
};

// Samples a window needs after a change [samples]: its 256, after the filters' whole span.
std::uint64_t FreshSamplesNeeded(double SampleRate);

// A run of this many samples exactly zero in I and Q: no receiver's noise gives that, the
// silence an audio outage is replaced by does.
inline constexpr int kSilentRun = 4;
// How many samples follow the newest run of kSilentRun samples in a row that are exactly
// zero, in rings whose oldest sample is at `oldest`; none when there is no such run.
std::optional<int> SamplesAfterSilence(std::span<const std::int32_t, 256> I,
                                       std::span<const std::int32_t, 256> Q, unsigned oldest);

class WindowFreshness {
 public:
  // tickSeconds: the time between ticks [s]; a tick that brings under half the samples it
  // should is a board that stopped streaming.
  explicit WindowFreshness(double tickSeconds = 1.25) : tickSeconds_(tickSeconds) {}
  // Whether this tick's window is full of fresh samples taken at its tuning.
  bool Tick(const TickSamples& t);
  // Starts counting afresh (the board was booted again).
  void Restart() {
    last_.reset();
    from_.reset();
  }

 private:
  double tickSeconds_;               // [s]
  std::optional<TickSamples> last_;  // the previous tick
  // Fresh samples are counted from this Stored value; none: from the next tick's.
  std::optional<std::uint64_t> from_ = 0;
};

}  // namespace peaklog
