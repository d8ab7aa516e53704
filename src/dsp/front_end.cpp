/*
 * Turns real input into I/Q words: the oscillator mixes it to complex, firstStage_ and a chain of
 * halfbands lower the rate, and the result is scaled and quantised once at the end. Each stage
 * keeps its own history and remainder, so input may come in blocks of any size. A new scan width
 * clears all stages together with sinceRestart_, which keeps InputsToNextOutput in step with them,
 * while the oscillator's phase runs on.
 */
#include "front_end.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "filter_coefficients.h"

namespace board {

namespace {
constexpr std::size_t kChunk = 2000;  // input samples per pass
// Halfbands A before the last one at code 0: 8000 / 5 / 2^3 = 2 * 100 samples/s.
constexpr int kHalfbandsAtCodeZero = 3;
}  // namespace

std::int32_t QuantiseWord(double v) {
  // NaN would pass through std::clamp, and casting it to an integer is undefined.
  if (std::isnan(v)) return 0;
  const double clamped =
      std::clamp(v, static_cast<double>(kWordMin), static_cast<double>(kWordMax));
  return static_cast<std::int32_t>(std::nearbyint(clamped));
}

FrontEnd::FrontEnd()
    : firstStage_(kFirstStageTaps, kFirstStageDecimation),
      halfbandsA_(kHalfbandsAtCodeZero + kMaxScanWidthCode, HalfbandDecimator(kHalfbandATaps)),
      halfbandB_(kHalfbandBTaps),
      aRe_(kChunk),
      aIm_(kChunk),
      bRe_(kChunk),
      bIm_(kChunk) {
  // Gives outputScale_ its first value, as it has no initialiser.
  SetInputGain(0);
}

void FrontEnd::SetScanWidthCode(int code) {
  if (code < 0 || code > kMaxScanWidthCode || code == code_) return;
  code_ = code;
  Restart();
}

void FrontEnd::SetInputGain(int gain) {
  if (gain < 0 || gain > kMaxInputGain) return;
  gain_ = gain;
  // The mixer keeps half of a real sine's amplitude (its positive-frequency part).
  outputScale_ = 2.0 * kFullScaleAmplitude * std::pow(10.0, gain * kInputGainStep / 20.0);
}

void FrontEnd::Restart() {
  firstStage_.Reset();
  for (auto& h : halfbandsA_) h.Reset();
  halfbandB_.Reset();
  sinceRestart_ = 0;
}

int FrontEnd::InputsToNextOutput() const {
  // At code 0 this gives 80 after a restart, 1 after 79 inputs and 80 again after 80.
  return Decimation() - static_cast<int>(sinceRestart_ % Decimation());
}

void FrontEnd::Process(const double* in, std::size_t n, std::vector<SampleWords>& out) {
  while (n > 0) {
    const std::size_t part = std::min(n, kChunk);
    ProcessChunk(in, part, out);
    in += part;
    n -= part;
  }
}

void FrontEnd::ProcessChunk(const double* in, std::size_t n, std::vector<SampleWords>& out) {
  sinceRestart_ += static_cast<std::int64_t>(n);
  oscillator_.Mix(in, n, aRe_.data(), aIm_.data());
  std::size_t count = firstStage_.Process(aRe_.data(), aIm_.data(), n, bRe_.data(), bIm_.data());
  double* re = bRe_.data();
  double* im = bIm_.data();
  double* freeRe = aRe_.data();
  double* freeIm = aIm_.data();
  const int stagesA = kHalfbandsAtCodeZero + code_;
  for (int s = 0; s < stagesA && count > 0; ++s) {
    count = halfbandsA_[s].Process(re, im, count, freeRe, freeIm);
    // The output just written becomes the next stage's input. No swap follows halfbandB_, so the
    // final samples are read from freeRe and freeIm.
    std::swap(re, freeRe);
    std::swap(im, freeIm);
  }
  // At code 5 an output takes 2560 inputs, more than one chunk, so a pass may well end with
  // nothing to send.
  if (count == 0) return;
  count = halfbandB_.Process(re, im, count, freeRe, freeIm);
  for (std::size_t i = 0; i < count; ++i) {
    out.push_back({QuantiseWord(freeRe[i] * outputScale_), QuantiseWord(freeIm[i] * outputScale_)});
  }
}

}  // namespace board
