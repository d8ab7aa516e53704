#pragma once
// What the simulated board hears at its input: 8000 samples per second, in units where a
// full-scale sine has amplitude 1.0. A made-up signal or a file gives samples on the board's
// clock; a live one (a sound card) gives them as they arrive, and the board takes only those.

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "clock.h"

namespace board {

class SignalSource {
 public:
  virtual ~SignalSource() = default;
  // Fills out[0..n) with the next n input samples.
  virtual void Read(double* out, std::size_t n) = 0;

  // A live source paces the board; the others are paced by it.
  virtual bool Live() const { return false; }
  // The board's program starts listening at t [µs, board clock].
  virtual void Begin(platform::Micros /*t*/) {}
  // A live source: how many samples have arrived by t and not been read.
  virtual std::optional<std::size_t> Ready(platform::Micros /*t*/) { return std::nullopt; }
};

// Options of a sound card input, given beside the signal.
struct SourceOptions {
  int channel = 1;  // 1-based
  double ppm = 0;   // [parts per million] the card's sample clock error
  bool waitForDevice = false;  // a card that is not there now is silence until it comes
  // signal=sdr: the board's other options (rf, rate, gain, ..., and the device's arguments).
  std::vector<std::pair<std::string, std::string>> receiverOptions;
};

// Sees every block of input the board's program takes (after its converter), with the board
// time of the block's first sample [µs]: the station's Digital RF days are made from it.
using InputTap = std::function<void(platform::Micros firstInputTime, const double* samples, std::size_t n)>;

// Makes the source a board hears when it is given one rather than named by its options: a
// new one at every start of the board's program.
using SourceMaker = std::function<std::unique_ptr<SignalSource>()>;

// Level [dB relative to a full-scale sine] of a source given without one.
constexpr double kDefaultSourceLevel = -20.0;

// Builds the source named by the text of the "signal" option:
//   demo               carriers with a slow Doppler swing, drift and fading over a noise floor
//   tone:HZ[:DB]       a sine of HZ (0..4000) at DB (at most 0)
//   noise[:DB]         white Gaussian noise whose power is that of a sine at DB (at most 0)
//   wav:PATH           a sound file's first channel, resampled to 8000/s, looped
//   audio[:DEVICE]     a sound card input (the default one, or as ChooseAudioDevice takes it)
//   sdr                a receiver through SoapySDR, set up by options.receiverOptions
// Returns nullptr and fills `error` for an unknown name, a bad number, an unreadable file or
// a sound card input that is not there.
std::unique_ptr<SignalSource> MakeSignalSource(const std::string& spec, std::string& error);
std::unique_ptr<SignalSource> MakeSignalSource(const std::string& spec,
                                               const SourceOptions& options, std::string& error);

}  // namespace board
