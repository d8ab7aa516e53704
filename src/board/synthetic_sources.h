#pragma once
// Signals made up on the board: a tone, white noise, and the demonstration mix.

#include <cstdint>

#include "signal_source.h"

namespace board {

// Normal deviates from a seeded xoshiro256** generator, so every run hears the same noise.
class GaussianNoise {
 public:
  explicit GaussianNoise(std::uint64_t seed);
  double Next();

 private:
  std::uint64_t NextBits();
  double NextUniform();  // (0, 1]

  std::uint64_t s_[4];
  double spare_ = 0.0;
  bool haveSpare_ = false;
};

class ToneSource final : public SignalSource {
 public:
  ToneSource(double frequency, double levelDb);  // [Hz], [dB re full-scale sine]
  void Read(double* out, std::size_t n) override;

 private:
  double cyclesPerSample_;
  double amplitude_;
  double phase_ = 0.0;  // [cycles], 0 <= phase < 1
};

class NoiseSource final : public SignalSource {
 public:
  explicit NoiseSource(double levelDb, std::uint64_t seed = 1);
  void Read(double* out, std::size_t n) override;

 private:
  GaussianNoise noise_;
  double sigma_;
};

// A steady carrier a few hertz above 1000 Hz whose frequency swings slowly, a weaker carrier
// drifting across the band at the start-up settings (1000 Hz, +-40 Hz shown), slow fading of
// the strong one, and a noise floor: enough to watch the pictures move within a minute.
class DemoSource final : public SignalSource {
 public:
  DemoSource();
  void Read(double* out, std::size_t n) override;
  // The strong carrier's frequency [Hz] at time t [s] from the first sample read: the law a
  // measurement of it is checked against.
  double StrongFrequency(double t) const;

 private:
  double WeakFrequency(double t) const;    // [Hz]
  double StrongAmplitude(double t) const;
  // Works out the slow parts of the mix for the step of samples that starts now.
  void BeginStep();

  GaussianNoise noise_;
  std::int64_t sample_ = 0;
  // The carriers as unit phasors, turned by a step's rotation at each sample.
  double strongRe_ = 1.0, strongIm_ = 0.0;
  double weakRe_ = 1.0, weakIm_ = 0.0;
  // Over the current step: the rotations per sample, the strong amplitude at its start and
  // its change per sample.
  double strongTurnRe_ = 1.0, strongTurnIm_ = 0.0;
  double weakTurnRe_ = 1.0, weakTurnIm_ = 0.0;
  double strongAmplitude_ = 0.0;
  double strongSlope_ = 0.0;
};

}  // namespace board
