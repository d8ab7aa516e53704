#pragma once
// What the simulated board hears at its input: 8000 samples per second on the board's clock,
// in units where a full-scale sine has amplitude 1.0.

#include <cstddef>
#include <memory>
#include <string>

namespace board {

class SignalSource {
 public:
  virtual ~SignalSource() = default;
  // Fills out[0..n) with the next n input samples.
  virtual void Read(double* out, std::size_t n) = 0;
};

// Level [dB relative to a full-scale sine] of a source given without one.
constexpr double kDefaultSourceLevel = -20.0;

// Builds the source named by the text of the "signal" option:
//   demo               carriers with a slow Doppler swing, drift and fading over a noise floor
//   tone:HZ[:DB]       a sine of HZ (0..4000) at DB (at most 0)
//   noise[:DB]         white Gaussian noise whose power is that of a sine at DB (at most 0)
//   wav:PATH           a sound file's first channel, resampled to 8000/s, looped
// Returns nullptr and fills `error` for an unknown name, a bad number or an unreadable file.
std::unique_ptr<SignalSource> MakeSignalSource(const std::string& spec, std::string& error);

}  // namespace board
