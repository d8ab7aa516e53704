#include "rational_resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numeric>
#include <stdexcept>

#include "kaiser_lowpass.h"

namespace dsp {

RationalResampler::RationalResampler(int up, int down) : up_(up), down_(down) {
  if (up < 1 || down < 1) throw std::invalid_argument("a resampling ratio of whole numbers above 0");
  const double rate = up;  // the input rate is 1 here
  const double lower = std::min(1.0, double(up) / double(down));
  taps_ = up == 1 && down == 1 ? std::vector<double>{1.0} : KaiserLowpass(rate, 0.45 * lower, 0.55 * lower, 80.0, up);
  reach_ = taps_.size() / static_cast<std::size_t>(up_) + 1;
  // An output at upsampled position q = newest * up + p takes input newest - j with tap
  // p + j * up; stored oldest first, so that the sum runs forward over the history.
  phaseTaps_.assign(static_cast<std::size_t>(up_), std::vector<double>(reach_, 0.0));
  for (int p = 0; p < up_; ++p)
    for (std::size_t j = 0; j < reach_; ++j) {
      const std::size_t t = static_cast<std::size_t>(p) + j * static_cast<std::size_t>(up_);
      if (t < taps_.size()) phaseTaps_[static_cast<std::size_t>(p)][reach_ - 1 - j] = taps_[t];
    }
  Reset();
}

void RationalResampler::Reset() {
  history_.assign(2 * reach_, 0.0);
  phase_ = 0;
  taken_ = 0;
}

namespace {

// Two doubles: an input's real and imaginary parts, summed side by side (each lane in the
// order of a scalar sum, so the same to the bit).
typedef double Two __attribute__((vector_size(16)));

Two Load(const double* p) {
  Two v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

}  // namespace

void RationalResampler::Process(const std::complex<float>* in, std::size_t n, std::vector<std::complex<float>>& out) {
  // The history grows and is cut back to its last `reach` inputs now and then.
  if (history_.size() >= 2 * (8 * reach_ + 1024)) {
    history_.erase(history_.begin(), history_.end() - static_cast<std::ptrdiff_t>(2 * reach_));
  }
  for (std::size_t i = 0; i < n; ++i) {
    history_.push_back(in[i].real());
    history_.push_back(in[i].imag());
  }
  taken_ += static_cast<std::int64_t>(n);
  // Outputs up to position (taken_ - 1) * up are due: their newest input has come. The
  // newest input sits at the history's end less the inputs taken after it.
  starts_.clear();
  phases_.clear();
  const auto held = static_cast<std::int64_t>(history_.size() / 2);
  while (phase_ <= (taken_ - 1) * up_) {
    const std::int64_t newest = phase_ / up_;
    phases_.push_back(phaseTaps_[static_cast<std::size_t>(phase_ - newest * up_)].data());
    const std::int64_t end = held - (taken_ - 1 - newest);
    starts_.push_back(2 * static_cast<std::size_t>(end - static_cast<std::int64_t>(reach_)));
    phase_ += down_;
  }
  // Four outputs at a time: four sums in flight instead of one.
  const double* h = history_.data();
  const std::size_t count = starts_.size();
  std::size_t k = 0;
  for (; k + 4 <= count; k += 4) {
    const double *t0 = phases_[k], *t1 = phases_[k + 1], *t2 = phases_[k + 2], *t3 = phases_[k + 3];
    const double *x0 = h + starts_[k], *x1 = h + starts_[k + 1], *x2 = h + starts_[k + 2], *x3 = h + starts_[k + 3];
    Two s0 = {0, 0}, s1 = {0, 0}, s2 = {0, 0}, s3 = {0, 0};
    for (std::size_t j = 0; j < reach_; ++j) {
      s0 += t0[j] * Load(x0 + 2 * j);
      s1 += t1[j] * Load(x1 + 2 * j);
      s2 += t2[j] * Load(x2 + 2 * j);
      s3 += t3[j] * Load(x3 + 2 * j);
    }
    out.emplace_back(static_cast<float>(s0[0]), static_cast<float>(s0[1]));
    out.emplace_back(static_cast<float>(s1[0]), static_cast<float>(s1[1]));
    out.emplace_back(static_cast<float>(s2[0]), static_cast<float>(s2[1]));
    out.emplace_back(static_cast<float>(s3[0]), static_cast<float>(s3[1]));
  }
  for (; k < count; ++k) {
    const double* taps = phases_[k];
    const double* x = h + starts_[k];
    Two s = {0, 0};
    for (std::size_t j = 0; j < reach_; ++j) s += taps[j] * Load(x + 2 * j);
    out.emplace_back(static_cast<float>(s[0]), static_cast<float>(s[1]));
  }
}

void RateRatio(double from, double to, int& up, int& down) {
  const long long a = std::llround(to * 1000), b = std::llround(from * 1000);
  if (a <= 0 || b <= 0) throw std::invalid_argument("rates above 0");
  const long long g = std::gcd(a, b);
  up = static_cast<int>(a / g);
  down = static_cast<int>(b / g);
}

}  // namespace dsp
