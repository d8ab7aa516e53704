#pragma once
// A sound file's samples at any rate from 8000 samples/s up, converted to the board's 8000
// samples/s: halfbands halve the rate while it is 32000 or more, a polyphase stage takes it
// to 16000, a lowpass halves it to 8000 (resampler_design.py beside this file designs them
// and checks the chain). The band 0..3600 Hz passes flat within 0.01 dB; whatever would land
// on 0..4000 Hz from elsewhere is at least 100 dB down.
//
// Every stage is centred: output k stands for the input's time k / 8000 s exactly, so the
// converter looks a few milliseconds ahead and a file's end is flushed with Finish().
// The same input always gives the same output, whichever way it is cut into calls.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

namespace board {

class SampleRateConverter {
 public:
  static constexpr int kMinRate = 8000;  // [samples/s] the board's own rate: passed through

  // Whether a file at `rate` [samples/s] can be converted.
  static bool Converts(int rate) { return rate >= kMinRate; }

  // rate: the input's [samples/s]; Converts(rate) must hold.
  explicit SampleRateConverter(int rate);
  ~SampleRateConverter();
  SampleRateConverter(SampleRateConverter&&) noexcept;
  SampleRateConverter& operator=(SampleRateConverter&&) noexcept;

  int Rate() const { return rate_; }
  // Takes n input samples; appends the output samples they complete.
  void Process(const float* in, std::size_t n, std::vector<float>& out);
  // At the end of the input, as if silence followed: appends the outputs still due, up to
  // the one that stands for the last input's time. Process may go on afterwards as a new
  // input.
  void Finish(std::vector<float>& out);

  class Stage;

 private:
  int rate_;
  std::vector<std::unique_ptr<Stage>> stages_;  // empty at 8000 samples/s
  std::vector<std::vector<float>> between_;     // the output of each stage but the last
};

}  // namespace board
