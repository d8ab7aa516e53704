#include "synthetic_sources.h"

#include <cmath>
#include <numbers>

#include "front_end.h"

namespace board {

namespace {

constexpr double kTwoPi = 2.0 * std::numbers::pi;

double Amplitude(double levelDb) {
  return std::pow(10.0, levelDb / 20.0);
}

// Adds a phase step, keeping the phase in [0, 1) cycles.
double Step(double phase, double cycles) {
  phase += cycles;
  return phase - std::floor(phase);
}

// The demonstration mix.
constexpr double kStrongCentre = 1003.0;  // [Hz]
constexpr double kDopplerSwing = 1.0;     // [Hz] peak deviation
constexpr double kDopplerPeriod = 180.0;  // [s]
constexpr double kStrongLevel = -8.0;     // [dB] dark on the dopplergram at display gain 0
constexpr double kFadeDepth = 12.0;       // [dB] deepest fade
constexpr double kFadePeriod = 40.0;      // [s]
constexpr double kWeakLow = 972.0;        // [Hz] the weak carrier drifts up and down
constexpr double kWeakHigh = 1032.0;      // [Hz]
constexpr double kWeakDrift = 0.1;        // [Hz/s]
constexpr double kWeakLevel = -30.0;      // [dB] light grey at display gain 0
constexpr double kNoiseLevel = -25.0;     // [dB] over the whole 0..4000 Hz band; shows from gain +3
constexpr std::uint64_t kDemoSeed = 1989;
// The fades, swings and drift are slow: they are worked out once a step (10 ms) and followed
// linearly within it, rather than with cos and pow at every sample.
constexpr std::int64_t kDemoStep = 80;  // [samples]

std::uint64_t SplitMix(std::uint64_t& x) {
  std::uint64_t z = (x += 0x9E3779B97F4A7C15ull);
  z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
  z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
  return z ^ (z >> 31);
}

std::uint64_t RotateLeft(std::uint64_t x, int k) {
  return (x << k) | (x >> (64 - k));
}

}  // namespace

GaussianNoise::GaussianNoise(std::uint64_t seed) {
  for (auto& s : s_) s = SplitMix(seed);
}

std::uint64_t GaussianNoise::NextBits() {
  const std::uint64_t result = RotateLeft(s_[1] * 5, 7) * 9;
  const std::uint64_t t = s_[1] << 17;
  s_[2] ^= s_[0];
  s_[3] ^= s_[1];
  s_[1] ^= s_[2];
  s_[0] ^= s_[3];
  s_[2] ^= t;
  s_[3] = RotateLeft(s_[3], 45);
  return result;
}

double GaussianNoise::NextUniform() {
  return (static_cast<double>(NextBits() >> 11) + 1.0) * 0x1.0p-53;
}

double GaussianNoise::Next() {
  if (haveSpare_) {
    haveSpare_ = false;
    return spare_;
  }
  // Marsaglia's polar method: a point drawn in the unit disc gives two independent normal
  // deviates with a log and a square root, no sine or cosine.
  double u = 0.0, v = 0.0, s = 0.0;
  do {
    u = 2.0 * NextUniform() - 1.0;
    v = 2.0 * NextUniform() - 1.0;
    s = u * u + v * v;
  } while (s >= 1.0 || s == 0.0);
  const double scale = std::sqrt(-2.0 * std::log(s) / s);
  spare_ = v * scale;
  haveSpare_ = true;
  return u * scale;
}

ToneSource::ToneSource(double frequency, double levelDb)
    : cyclesPerSample_(frequency / kInputRate), amplitude_(Amplitude(levelDb)) {}

void ToneSource::Read(double* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) {
    out[i] = amplitude_ * std::cos(kTwoPi * phase_);
    phase_ = Step(phase_, cyclesPerSample_);
  }
}

// A sine at levelDb has power a^2 / 2; noise of that power has sigma a / sqrt(2).
NoiseSource::NoiseSource(double levelDb, std::uint64_t seed)
    : noise_(seed), sigma_(Amplitude(levelDb) / std::numbers::sqrt2) {}

void NoiseSource::Read(double* out, std::size_t n) {
  for (std::size_t i = 0; i < n; ++i) out[i] = sigma_ * noise_.Next();
}

DemoSource::DemoSource() : noise_(kDemoSeed) {}

double DemoSource::StrongFrequency(double t) const {
  return kStrongCentre + kDopplerSwing * std::sin(kTwoPi * t / kDopplerPeriod);
}

double DemoSource::WeakFrequency(double t) const {
  // A triangle: up from kWeakLow at kWeakDrift, then down again.
  const double span = kWeakHigh - kWeakLow;
  const double travel = std::fmod(kWeakDrift * t, 2.0 * span);
  return kWeakLow + (travel < span ? travel : 2.0 * span - travel);
}

double DemoSource::StrongAmplitude(double t) const {
  const double fadeDb = 0.5 * kFadeDepth * (1.0 - std::cos(kTwoPi * t / kFadePeriod));
  return Amplitude(kStrongLevel - fadeDb);
}

void DemoSource::BeginStep() {
  const double t0 = static_cast<double>(sample_) / kInputRate;            // [s]
  const double t1 = static_cast<double>(sample_ + kDemoStep) / kInputRate;  // [s]
  const double middle = 0.5 * (t0 + t1);
  strongAmplitude_ = StrongAmplitude(t0);
  strongSlope_ = (StrongAmplitude(t1) - strongAmplitude_) / static_cast<double>(kDemoStep);
  const double strongTurn = kTwoPi * StrongFrequency(middle) / kInputRate;  // [rad/sample]
  const double weakTurn = kTwoPi * WeakFrequency(middle) / kInputRate;      // [rad/sample]
  strongTurnRe_ = std::cos(strongTurn);
  strongTurnIm_ = std::sin(strongTurn);
  weakTurnRe_ = std::cos(weakTurn);
  weakTurnIm_ = std::sin(weakTurn);
  // Rounding would let the phasors' length creep: back to 1 once a step.
  const double strongLength = std::hypot(strongRe_, strongIm_);
  const double weakLength = std::hypot(weakRe_, weakIm_);
  strongRe_ /= strongLength;
  strongIm_ /= strongLength;
  weakRe_ /= weakLength;
  weakIm_ /= weakLength;
}

void DemoSource::Read(double* out, std::size_t n) {
  const double noiseSigma = Amplitude(kNoiseLevel) / std::numbers::sqrt2;
  const double weakAmplitude = Amplitude(kWeakLevel);
  for (std::size_t i = 0; i < n; ++i, ++sample_) {
    const std::int64_t inStep = sample_ % kDemoStep;
    if (inStep == 0) BeginStep();
    const double strongAmplitude = strongAmplitude_ + strongSlope_ * static_cast<double>(inStep);
    out[i] = strongAmplitude * strongRe_ + weakAmplitude * weakRe_ + noiseSigma * noise_.Next();
    const double sr = strongRe_ * strongTurnRe_ - strongIm_ * strongTurnIm_;
    strongIm_ = strongRe_ * strongTurnIm_ + strongIm_ * strongTurnRe_;
    strongRe_ = sr;
    const double wr = weakRe_ * weakTurnRe_ - weakIm_ * weakTurnIm_;
    weakIm_ = weakRe_ * weakTurnIm_ + weakIm_ * weakTurnRe_;
    weakRe_ = wr;
  }
}

}  // namespace board
