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
    : step_(cyclesPerSample - std::floor(cyclesPerSample)),
      tableRe_(kBlock),
      tableIm_(kBlock),
      tableRe2_(2 * kBlock),
      tableIm2_(2 * kBlock) {
  for (std::size_t k = 0; k < kBlock; ++k) {
    const double turn = std::fmod(step_ * static_cast<double>(k), 1.0);
    tableRe_[k] = static_cast<float>(std::cos(2 * std::numbers::pi * turn));
    tableIm_[k] = static_cast<float>(-std::sin(2 * std::numbers::pi * turn));
    tableRe2_[2 * k] = tableRe2_[2 * k + 1] = tableRe_[k];
    tableIm2_[2 * k] = tableIm2_[2 * k + 1] = tableIm_[k];
  }
}

void FrequencyShifter::Mix(const Iq* in, std::size_t n, Iq* out) {
  const auto* x = reinterpret_cast<const float*>(in);
  auto* y = reinterpret_cast<float*>(out);
  while (n > 0) {
    const std::size_t m = std::min(n, kBlock);
    const float cr = static_cast<float>(std::cos(2 * std::numbers::pi * phase_));
    const float ci = static_cast<float>(-std::sin(2 * std::numbers::pi * phase_));
    // Two samples at a time, each lane doing what one sample's scalar arithmetic does:
    // p = table * c, then y = (xr pr - xi pi, xr pi + xi pr), the minus as the sign of a lane
    // (a - b and a + -b are the same number), so the result is the same to the bit.
    const Quad sign = {-1, 1, -1, 1};
    const Quad cR = {cr, cr, cr, cr}, cI = {ci, ci, ci, ci};
    const Quad cRs = cR * sign, cIs = cI * sign;
    std::size_t k = 0;
    for (; k + 2 <= m; k += 2) {
      const Quad tr = Load(&tableRe2_[2 * k]), ti = Load(&tableIm2_[2 * k]);
      const Quad pr = tr * cR - ti * cI;     // (pr0, pr0, pr1, pr1)
      const Quad pis = tr * cIs + ti * cRs;  // (-pi0, pi0, -pi1, pi1)
      const Quad v = Load(x + 2 * k);        // (xr0, xi0, xr1, xi1)
      const Quad swapped = __builtin_shufflevector(v, v, 1, 0, 3, 2);
      const Quad r = v * pr + swapped * pis;
      std::memcpy(y + 2 * k, &r, sizeof r);
    }
    for (; k < m; ++k) {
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

namespace {

// Samples p[0] and p[2]: the same place in the windows of two outputs next to each other.
// (Read as p[0..1] and p[1..2], never beyond p[2].)
Quad Pair(const Iq* p) {
  const auto* f = reinterpret_cast<const float*>(p);
  return __builtin_shufflevector(Load(f), Load(f + 2), 0, 1, 6, 7);
}

}  // namespace

std::size_t HalfbandDecimator::Sum(const Iq* mids, std::size_t count, Iq* out) const {
  // The outputs whose middle samples are mids[0], mids[2], ...: two a time, one in each half
  // of a Quad, each summed in the order of the scalar sum (the same to the bit).
  const std::size_t sides = side_.size();
  const Quad half = {0.5f, 0.5f, 0.5f, 0.5f};
  std::size_t k = 0;
  for (; k + 2 <= count; k += 2) {
    const Iq* mid = mids + 2 * k;
    Quad sum = half * Pair(mid);
    for (std::size_t j = 0; j < sides; ++j) {
      const auto d = static_cast<std::ptrdiff_t>(2 * j + 1);
      const Quad tap = {side_[j], side_[j], side_[j], side_[j]};
      sum += tap * (Pair(mid + d) + Pair(mid - d));
    }
    std::memcpy(reinterpret_cast<float*>(out + k), &sum, sizeof sum);
  }
  for (; k < count; ++k) {
    const Iq* mid = mids + 2 * k;
    float re = 0.5f * mid->real(), im = 0.5f * mid->imag();
    for (std::size_t j = 0; j < sides; ++j) {
      const auto d = static_cast<std::ptrdiff_t>(2 * j + 1);
      re += side_[j] * (mid[d].real() + mid[-d].real());
      im += side_[j] * (mid[d].imag() + mid[-d].imag());
    }
    out[k] = Iq(re, im);
  }
  return count;
}

std::size_t HalfbandDecimator::Process(const Iq* in, std::size_t n, Iq* out) {
  // The input is the history (Length() - 1 samples) followed by the block. Outputs whose
  // window reaches into the history are taken from buffer_, history and the block's head;
  // the rest straight from the block, which is never copied whole.
  const std::size_t history = Length() - 1;
  const std::size_t centre = history / 2;  // the middle tap's offset from the oldest sample
  const std::size_t head = std::min(n, history);
  buffer_.resize(history);
  buffer_.insert(buffer_.end(), in, in + head);
  const std::size_t first = skipNext_ ? 1 : 0;  // the first output's window start
  std::size_t written = 0;
  // Windows starting at i < head lie in buffer_; from `history` on, in the block at i - history.
  if (first < head) written += Sum(buffer_.data() + first + centre, (head - first + 1) / 2, out);
  const std::size_t next = first + 2 * written;  // the next window start
  if (next < n) written += Sum(in + (next - history) + centre, (n - next + 1) / 2, out + written);
  skipNext_ = (first + 2 * written) == n + 1;
  // The new history: the last `history` samples of history and block.
  if (n >= history) {
    std::copy(in + n - history, in + n, buffer_.begin());
    buffer_.resize(history);
  } else {
    KeepTail(buffer_, history);
  }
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
  if (a_.size() < n) a_.resize(n);
  if (b_.size() < n / 2 + 1) b_.resize(n / 2 + 1);
  shifter_.Mix(in, n, a_.data());
  // Each stage writes at most m / 2 + 1 samples, into the block it does not read.
  Iq* x = a_.data();
  Iq* y = b_.data();
  std::size_t m = n;
  for (HalfbandDecimator& stage : halfbands_) {
    m = stage.Process(x, m, y);
    std::swap(x, y);
  }
  resampled_.clear();
  resampler_.Process(x, m, resampled_);
  if (sharpened_.size() < resampled_.size()) sharpened_.resize(resampled_.size());
  sharp_.Process(resampled_.data(), resampled_.size(), sharpened_.data());
  for (std::size_t k = 0; k < resampled_.size(); ++k) {
    const Iq& z = sharpened_[k];
    // Re(z * i^n): the band's middle (0 Hz here) goes up to a quarter of the board's rate.
    double v = 0;
    switch (sideband_) {
      case 0: v = z.real(); break;
      case 1: v = -z.imag(); break;
      case 2: v = -z.real(); break;
      default: v = z.imag(); break;
    }
    sideband_ = (sideband_ + 1) & 3;
    out.push_back(v);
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
