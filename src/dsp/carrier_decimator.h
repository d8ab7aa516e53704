#pragma once
// One carrier's stream at 10 complex samples per second: the input (complex, any rate that is
// a whole multiple of 10 per second) is shifted so that the carrier lands at 0 Hz and
// decimated in stages to 10 per second, passing ±4.5 Hz flat and attenuating everything from
// ±5.5 Hz on by at least 90 dB, so that nothing aliases into the band by more than -80 dB.
//
// Output samples sit on the 10 Hz grid of the input's own time (input sample g is at
// g / inputRate s): the filters' delay is taken out, and the oscillator's phase is that of
// the carrier's frequency at that time, so that a restart continues the phase. Outputs whose
// filters would reach before the start of a stretch are not made.

#include <complex>
#include <cstdint>
#include <vector>

namespace dsp {

inline constexpr int kCarrierRate = 10;                 // [samples/s] out
inline constexpr double kCarrierPassHz = 4.5;           // [Hz] flat to here
inline constexpr double kCarrierStopHz = 5.5;           // [Hz] attenuated from here
inline constexpr double kCarrierAttenuationDb = 90.0;   // [dB] each stage's stopband

class CarrierDecimator {
 public:
  // inputRate [samples/s]: a whole multiple of kCarrierRate. offsetHz: the carrier in the input.
  CarrierDecimator(std::int64_t inputRate, double offsetHz);

  // A new stretch of input begins at global input index `firstInput` (the filters restart).
  void Start(std::int64_t firstInput);
  // Takes n inputs that follow the last; appends outputs to `out`, the first of them at the
  // 10 Hz index NextOutput() had before the call.
  void Process(const std::complex<float>* in, std::size_t n, std::vector<std::complex<float>>& out);
  // The same for real input (audio): the carrier's image at -offsetHz is filtered away.
  void ProcessReal(const float* in, std::size_t n, std::vector<std::complex<float>>& out);
  void ProcessReal(const double* in, std::size_t n, std::vector<std::complex<float>>& out);

  // The 10 Hz index of the next output.
  std::int64_t NextOutput() const { return nextOutput_; }
  std::int64_t InputRate() const { return inputRate_; }
  // The stages' decimations, first first.
  std::vector<int> Decimations() const;
  // [s] from an input to the output that it last reaches.
  double DelaySeconds() const { return static_cast<double>(delayInputs_) / static_cast<double>(inputRate_); }

 private:
  struct Stage {
    std::vector<double> taps;  // reversed: the newest input meets the last tap
    int decimation = 1;
    std::vector<std::complex<double>> history;  // taps.size() - 1 old inputs, then new ones
    std::int64_t count = 0;                      // inputs taken since the start
  };
  // Complex (in) or real (real) samples, the other null: the inputs still to drop left out.
  void Feed(const std::complex<float>* in, const float* real, std::size_t n,
            std::vector<std::complex<float>>& out);
  void Mix(const std::complex<float>* in, const float* real, std::size_t n);
  void Run(std::vector<std::complex<float>>& out);
  static void RunStage(Stage& stage, const std::vector<std::complex<double>>& in,
                       std::vector<std::complex<double>>& out);

  std::int64_t inputRate_;
  double offsetHz_;
  std::int64_t decimation_;   // inputRate / 10
  std::int64_t delayInputs_;  // [input samples] of the whole chain, a multiple of decimation_
  std::vector<Stage> stages_;
  std::int64_t nextInput_ = 0;   // global index of the next input
  std::int64_t nextOutput_ = 0;  // 10 Hz index of the next output
  std::int64_t warmOutputs_ = 0; // outputs still to drop after a start
  std::int64_t dropInputs_ = 0;  // inputs to skip so that the outputs land on the grid
  std::vector<std::complex<double>> mixed_, work_;
  std::vector<float> real_;  // a double block's samples
};

}  // namespace dsp
