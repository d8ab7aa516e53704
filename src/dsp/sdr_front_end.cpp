#include "sdr_front_end.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

namespace sdr {

namespace {

// Four floats: two complex samples, or two real taps each written twice. The dot products
// below are the chain's inner loops; written on these, they compile to packed SSE on any
// x86-64 (and to NEON elsewhere) without fast-math.
typedef float Quad __attribute__((vector_size(16)));

Quad Load(const float* p) {
  Quad q;
  std::memcpy(&q, p, sizeof q);
  return q;
}

// sum over k < n of x[k] * taps[k], taps real and each written twice (re, im).
Iq Dot(const Iq* x, const float* twice, std::size_t n) {
  const auto* xf = reinterpret_cast<const float*>(x);
  Quad a = {0, 0, 0, 0}, b = {0, 0, 0, 0};
  std::size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    a += Load(xf + 2 * k) * Load(twice + 2 * k);
    b += Load(xf + 2 * k + 4) * Load(twice + 2 * k + 4);
  }
  a += b;
  float re = a[0] + a[2], im = a[1] + a[3];
  for (; k < n; ++k) {
    re += xf[2 * k] * twice[2 * k];
    im += xf[2 * k + 1] * twice[2 * k];
  }
  return {re, im};
}

// The same with the taps interpolated: (1 - w) * first + w * second.
Iq Dot2(const Iq* x, const float* first, const float* second, float w, std::size_t n) {
  const auto* xf = reinterpret_cast<const float*>(x);
  Quad a = {0, 0, 0, 0}, b = {0, 0, 0, 0};
  std::size_t k = 0;
  for (; k + 2 <= n; k += 2) {
    const Quad v = Load(xf + 2 * k);
    a += v * Load(first + 2 * k);
    b += v * Load(second + 2 * k);
  }
  Quad s = a * (1 - w) + b * w;
  float re = s[0] + s[2], im = s[1] + s[3];
  for (; k < n; ++k) {
    const float t = (1 - w) * first[2 * k] + w * second[2 * k];
    re += xf[2 * k] * t;
    im += xf[2 * k + 1] * t;
  }
  return {re, im};
}

std::vector<float> Twice(const std::vector<double>& taps) {
  std::vector<float> out(2 * taps.size());
  for (std::size_t k = 0; k < taps.size(); ++k) out[2 * k] = out[2 * k + 1] = static_cast<float>(taps[k]);
  return out;
}

double BesselI0(double x) {
  double sum = 1, term = 1;
  for (int k = 1; k < 200 && term > 1e-17 * sum; ++k) {
    term *= (x / (2 * k)) * (x / (2 * k));
    sum += term;
  }
  return sum;
}

// Drops all but the last `keep` samples of a filter's buffer.
void KeepTail(std::vector<Iq>& buffer, std::size_t keep) {
  if (buffer.size() > keep) buffer.erase(buffer.begin(), buffer.end() - static_cast<std::ptrdiff_t>(keep));
}

}  // namespace

std::size_t KaiserLength(double attenuation, double width) {
  return static_cast<std::size_t>(std::ceil((attenuation - 7.95) / (14.36 * width))) + 1;
}

double KaiserBeta(double attenuation) {
  if (attenuation > 50) return 0.1102 * (attenuation - 8.7);
  if (attenuation >= 21) return 0.5842 * std::pow(attenuation - 21, 0.4) + 0.07886 * (attenuation - 21);
  return 0;
}

std::vector<double> KaiserLowPass(std::size_t length, double cutoff, double beta, double gain) {
  std::vector<double> taps(length);
  const double middle = (static_cast<double>(length) - 1) / 2;
  const double norm = BesselI0(beta);
  double sum = 0;
  for (std::size_t k = 0; k < length; ++k) {
    const double t = static_cast<double>(k) - middle;
    const double x = 2 * std::numbers::pi * cutoff * t;
    const double sinc = t == 0 ? 2 * cutoff : std::sin(x) / (std::numbers::pi * t);
    const double r = middle == 0 ? 0 : t / middle;
    taps[k] = sinc * BesselI0(beta * std::sqrt(std::max(0.0, 1 - r * r))) / norm;
    sum += taps[k];
  }
  for (double& tap : taps) tap *= gain / sum;
  return taps;
}

// --- FrequencyShifter

FrequencyShifter::FrequencyShifter(double cyclesPerSample)
    : step_(cyclesPerSample - std::floor(cyclesPerSample)), tableRe_(kBlock), tableIm_(kBlock) {
  for (std::size_t k = 0; k < kBlock; ++k) {
    const double turn = std::fmod(step_ * static_cast<double>(k), 1.0);
    tableRe_[k] = static_cast<float>(std::cos(2 * std::numbers::pi * turn));
    tableIm_[k] = static_cast<float>(-std::sin(2 * std::numbers::pi * turn));
  }
}

void FrequencyShifter::Mix(const Iq* in, std::size_t n, Iq* out) {
  const auto* x = reinterpret_cast<const float*>(in);
  auto* y = reinterpret_cast<float*>(out);
  while (n > 0) {
    const std::size_t m = std::min(n, kBlock);
    const float cr = static_cast<float>(std::cos(2 * std::numbers::pi * phase_));
    const float ci = static_cast<float>(-std::sin(2 * std::numbers::pi * phase_));
    for (std::size_t k = 0; k < m; ++k) {
      const float pr = tableRe_[k] * cr - tableIm_[k] * ci;
      const float pi = tableRe_[k] * ci + tableIm_[k] * cr;
      const float xr = x[2 * k], xi = x[2 * k + 1];
      y[2 * k] = xr * pr - xi * pi;
      y[2 * k + 1] = xr * pi + xi * pr;
    }
    Skip(m);
    x += 2 * m;
    y += 2 * m;
    n -= m;
  }
}

void FrequencyShifter::Skip(std::uint64_t n) {
  // n * step in two parts, so that a long gap keeps the phase's precision.
  const double whole = std::fmod(static_cast<double>(n % (1ull << 32)) * step_, 1.0) +
                       std::fmod(static_cast<double>(n >> 32) * std::fmod(4294967296.0 * step_, 1.0), 1.0);
  phase_ += whole;
  phase_ -= std::floor(phase_);
}

// --- HalfbandDecimator

HalfbandDecimator::HalfbandDecimator(double protect, double attenuation) {
  // Pass to `protect`, stop from 0.5 - protect: symmetric about a quarter of the rate.
  const double width = 0.5 - 2 * protect;
  std::size_t length = KaiserLength(attenuation, width);
  length = (length + 1 + 3) / 4 * 4 - 1;  // 4K - 1: the outermost taps are odd ones
  const auto taps = KaiserLowPass(length, 0.25, KaiserBeta(attenuation));
  const std::size_t centre = length / 2;
  for (std::size_t j = 1; j <= centre; j += 2) side_.push_back(static_cast<float>(taps[centre + j]));
  // Scaled so that the centre tap is exactly one half and the gain at DC one.
  double sum = 0;
  for (float t : side_) sum += 2 * t;
  for (float& t : side_) t = static_cast<float>(t * 0.5 / sum);
  buffer_.assign(Length() - 1, Iq(0, 0));
}

std::size_t HalfbandDecimator::Process(const Iq* in, std::size_t n, Iq* out) {
  const std::size_t history = Length() - 1;
  buffer_.insert(buffer_.end(), in, in + n);
  const std::size_t centre = history / 2;  // the middle tap's offset from the oldest sample
  const std::size_t sides = side_.size();
  std::size_t written = 0;
  std::size_t i = skipNext_ ? 1 : 0;
  for (; i < n; i += 2) {
    // Output for the input at buffer index history + i.
    const Iq* window = buffer_.data() + i;  // the oldest of Length() samples
    const Iq* mid = window + centre;
    float re = 0.5f * mid->real(), im = 0.5f * mid->imag();
    for (std::size_t j = 0; j < sides; ++j) {
      const std::size_t d = 2 * j + 1;
      re += side_[j] * (mid[d].real() + mid[-static_cast<std::ptrdiff_t>(d)].real());
      im += side_[j] * (mid[d].imag() + mid[-static_cast<std::ptrdiff_t>(d)].imag());
    }
    out[written++] = Iq(re, im);
  }
  skipNext_ = i == n + 1;
  KeepTail(buffer_, history);
  return written;
}

// --- FractionalResampler

FractionalResampler::FractionalResampler(double inputRate, double outputRate, double pass,
                                         double stop, double attenuation)
    : step_(inputRate / outputRate) {
  taps_ = KaiserLength(attenuation, (stop - pass) / inputRate);
  const std::size_t length = taps_ * kPhases;
  const auto prototype = KaiserLowPass(length, (pass + stop) / 2 / (inputRate * kPhases),
                                       KaiserBeta(attenuation), static_cast<double>(kPhases));
  // Phase p, tap k weighs input i - k for an output at i + p / kPhases; stored oldest first.
  bank_.assign((kPhases + 1) * taps_ * 2, 0.0f);
  for (std::size_t p = 0; p <= kPhases; ++p) {
    for (std::size_t k = 0; k < taps_; ++k) {
      const std::size_t j = p + k * kPhases;
      const float tap = j < length ? static_cast<float>(prototype[j]) : 0.0f;
      float* slot = &bank_[(p * taps_ + (taps_ - 1 - k)) * 2];
      slot[0] = slot[1] = tap;
    }
  }
  // A whole window of history: the next output may lie up to one input before the newest kept.
  buffer_.assign(taps_, Iq(0, 0));
  position_ = static_cast<double>(taps_);
}

void FractionalResampler::Process(const Iq* in, std::size_t n, std::vector<Iq>& out) {
  buffer_.insert(buffer_.end(), in, in + n);
  const double last = static_cast<double>(buffer_.size() - 1);
  while (position_ <= last) {
    // The output at position_ = i + mu lies mu after input i; it takes inputs i - taps_ + 1 .. i,
    // with the taps at phase mu (the prototype's delay is the same for every output).
    const double whole = std::floor(position_);
    const auto i = static_cast<std::size_t>(whole);
    const double phase = (position_ - whole) * kPhases;
    const auto p = std::min(static_cast<std::size_t>(phase), kPhases - 1);
    const float w = static_cast<float>(phase - static_cast<double>(p));
    out.push_back(Dot2(buffer_.data() + i + 1 - taps_, &bank_[p * taps_ * 2],
                       &bank_[(p + 1) * taps_ * 2], w, taps_));
    position_ += step_;
  }
  const std::size_t drop = buffer_.size() - taps_;
  KeepTail(buffer_, taps_);
  position_ -= static_cast<double>(drop);
}

// --- ComplexFir

ComplexFir::ComplexFir(std::vector<double> taps) {
  std::reverse(taps.begin(), taps.end());
  reversed_ = Twice(taps);
  buffer_.assign(taps.size() - 1, Iq(0, 0));
}

void ComplexFir::Process(const Iq* in, std::size_t n, Iq* out) {
  const std::size_t length = reversed_.size() / 2;
  buffer_.insert(buffer_.end(), in, in + n);
  for (std::size_t i = 0; i < n; ++i) out[i] = Dot(buffer_.data() + i, reversed_.data(), length);
  KeepTail(buffer_, length - 1);
}

// --- SdrFrontEnd

namespace {

// Halves from the input rate while the result stays at 16 kS/s or more.
std::vector<HalfbandDecimator> Halfbands(double& rate) {
  std::vector<HalfbandDecimator> stages;
  while (rate / 2 >= 4 * kBandWidth) {
    stages.emplace_back(kStopEdge / rate, kAliasRejection);
    rate /= 2;
  }
  return stages;
}

double AfterHalfbands(double rate) {
  while (rate / 2 >= 4 * kBandWidth) rate /= 2;
  return rate;
}

}  // namespace

SdrFrontEnd::SdrFrontEnd(double inputRate, double bandOffset)
    : inputRate_(inputRate),
      shifter_((bandOffset + kBandWidth / 2) / inputRate),
      resampler_(AfterHalfbands(inputRate), kBoardRate, kStopEdge, kBoardRate - kStopEdge,
                 kAliasRejection),
      sharp_(KaiserLowPass(KaiserLength(kAliasRejection, (kStopEdge - kPassEdge) / kBoardRate),
                           (kPassEdge + kStopEdge) / 2 / kBoardRate, KaiserBeta(kAliasRejection))) {
  double rate = inputRate;
  halfbands_ = Halfbands(rate);
}

void SdrFrontEnd::Process(const Iq* in, std::size_t n, std::vector<double>& out) {
  a_.resize(n);
  shifter_.Mix(in, n, a_.data());
  std::size_t m = n;
  for (HalfbandDecimator& stage : halfbands_) {
    b_.resize(m / 2 + 1);
    m = stage.Process(a_.data(), m, b_.data());
    std::swap(a_, b_);
  }
  b_.clear();
  resampler_.Process(a_.data(), m, b_);
  a_.resize(b_.size());
  sharp_.Process(b_.data(), b_.size(), a_.data());
  for (const Iq& z : a_) {
    // Re(z * i^n): the band's middle (0 Hz here) goes up to a quarter of the board's rate.
    double y = 0;
    switch (sideband_) {
      case 0: y = z.real(); break;
      case 1: y = -z.imag(); break;
      case 2: y = -z.real(); break;
      default: y = z.imag(); break;
    }
    sideband_ = (sideband_ + 1) & 3;
    out.push_back(y);
  }
}

void SdrFrontEnd::Process(const std::int16_t* interleaved, std::size_t n, double fullScale,
                          std::vector<double>& out) {
  converted_.resize(n);
  const auto scale = static_cast<float>(1.0 / fullScale);
  auto* f = reinterpret_cast<float*>(converted_.data());
  for (std::size_t k = 0; k < 2 * n; ++k) f[k] = static_cast<float>(interleaved[k]) * scale;
  Process(converted_.data(), n, out);
}

void SdrFrontEnd::Skip(std::uint64_t n, std::vector<double>& out) {
  // Zeros through the whole chain: the time and the phase after the gap are those the lost
  // samples would have given, and the filters ring out and fill again as they would.
  zeros_.resize(std::min<std::uint64_t>(n, kZeroBlock));
  while (n > 0) {
    const auto m = static_cast<std::size_t>(std::min<std::uint64_t>(n, kZeroBlock));
    Process(zeros_.data(), m, out);
    n -= m;
  }
}

}  // namespace sdr
