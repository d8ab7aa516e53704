#pragma once
// The DSP program's signal path: mixer, decimating lowpass chain, input gain and the single
// quantisation to 24-bit words.
//
// Scaling: a full-scale input sine (amplitude 1.0) at gain 0 gives words of complex amplitude
// kFullScaleAmplitude = 2^19. At the largest gain (+22.5 dB) that is 6.99e6, 1.6 dB below the
// 24-bit limit, so no tone the input can carry clips; words saturate, never wrap.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "fir_decimator.h"
#include "halfband_decimator.h"
#include "phase_oscillator.h"

namespace board {

constexpr double kInputRate = 8000.0;  // [samples/s]
constexpr int kMaxScanWidthCode = 5;
constexpr int kMaxInputGain = 15;
constexpr double kInputGainStep = 1.5;            // [dB]
constexpr double kFullScaleAmplitude = 524288.0;  // [word units] 2^19
constexpr std::int32_t kWordMax = (1 << 23) - 1;
constexpr std::int32_t kWordMin = -(1 << 23);
// Output rate of code 0 is kInputRate / kBaseDecimation = 100 samples/s.
constexpr int kBaseDecimation = 80;

// One complex output sample as the two words sent.
struct SampleWords {
  std::int32_t I;
  std::int32_t Q;
};

// Rounds to the nearest word, saturating; NaN gives 0.
std::int32_t QuantiseWord(double v);

class FrontEnd {
 public:
  FrontEnd();

  // Phase step per input sample, 2^24 steps = kInputRate; only the low 24 bits count.
  void SetPhaseStep(std::uint32_t step) { oscillator_.SetStep(step); }
  std::uint32_t PhaseStep() const { return oscillator_.Step(); }
  // 0..kMaxScanWidthCode; a different code restarts the filter chain.
  void SetScanWidthCode(int code);
  int ScanWidthCode() const { return code_; }
  // 0..kMaxInputGain steps of kInputGainStep.
  void SetInputGain(int gain);
  int InputGain() const { return gain_; }

  // Input samples per output sample: 80 * 2^code.
  int Decimation() const { return kBaseDecimation << code_; }
  // Input samples still to come before the next output sample, 1..Decimation().
  int InputsToNextOutput() const;

  // Takes n input samples; appends the words of every output sample they complete.
  void Process(const double* in, std::size_t n, std::vector<SampleWords>& out);

 private:
  void ProcessChunk(const double* in, std::size_t n, std::vector<SampleWords>& out);
  void Restart();

  PhaseOscillator oscillator_;
  FirDecimator firstStage_;
  std::vector<HalfbandDecimator> halfbandsA_;  // kMaxScanWidthCode + 3 of them
  HalfbandDecimator halfbandB_;
  int code_ = 0;
  int gain_ = 0;
  double outputScale_;                         // [word units per input unit]
  std::int64_t sinceRestart_ = 0;              // input samples since the chain was restarted
  std::vector<double> aRe_, aIm_, bRe_, bIm_;  // work buffers of one chunk
};

}  // namespace board
