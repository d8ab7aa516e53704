#pragma once
// Complex samples from one rate to another in the ratio up/down (polyphase FIR): the band
// kept is 0.45 of the lower rate's, the rest attenuated by 80 dB.

#include <complex>
#include <cstdint>
#include <vector>

namespace dsp {

class RationalResampler {
 public:
  RationalResampler(int up, int down);
  // Appends the outputs that n more inputs complete.
  void Process(const std::complex<float>* in, std::size_t n, std::vector<std::complex<float>>& out);
  void Reset();
  int Up() const { return up_; }
  int Down() const { return down_; }
  // [input samples] from an input to the output centred on it.
  double DelayInputs() const { return static_cast<double>(taps_.size() - 1) / 2 / up_; }

 private:
  int up_, down_;
  std::vector<double> taps_;                   // at up × the input rate
  // phaseTaps_[p]: the taps an output at phase p (of up) applies, oldest input's first.
  std::vector<std::vector<double>> phaseTaps_;
  std::vector<double> history_;                // inputs (re, im), newest last
  std::size_t reach_ = 0;                       // inputs one output can touch
  std::int64_t phase_ = 0;                     // the next output's position, at up × the input rate
  std::int64_t taken_ = 0;                     // inputs taken
  // The outputs one block makes: where each one's window starts in history_, and its taps.
  std::vector<std::size_t> starts_;
  std::vector<const double*> phases_;
};

// The smallest up/down with up / down == to / from, for rates that are whole multiples of
// 1/1000 per second.
void RateRatio(double from, double to, int& up, int& down);

}  // namespace dsp
