#include "rational_resampler.h"

#include <algorithm>
#include <cmath>
#include <numeric>
#include <stdexcept>

#include "kaiser_lowpass.h"

namespace dsp {

RationalResampler::RationalResampler(int up, int down) : up_(up), down_(down) {
  if (up < 1 || down < 1) throw std::invalid_argument("a resampling ratio of whole numbers above 0");
  const double rate = up;  // the input rate is 1 here
  const double lower = std::min(1.0, double(up) / double(down));
  taps_ = up == 1 && down == 1 ? std::vector<double>{1.0} : KaiserLowpass(rate, 0.45 * lower, 0.55 * lower, 80.0, up);
  Reset();
}

void RationalResampler::Reset() {
  const std::size_t reach = taps_.size() / static_cast<std::size_t>(up_) + 1;
  history_.assign(reach, {0.0, 0.0});
  phase_ = 0;
  taken_ = 0;
}

void RationalResampler::Process(const std::complex<float>* in, std::size_t n, std::vector<std::complex<float>>& out) {
  const std::int64_t reach = static_cast<std::int64_t>(history_.size());
  const std::int64_t length = static_cast<std::int64_t>(taps_.size());
  for (std::size_t i = 0; i < n; ++i) {
    history_.erase(history_.begin());
    history_.emplace_back(in[i]);
    ++taken_;
    // Output at upsampled position p uses inputs k with 0 <= p - k*up < length; the newest
    // input taken is taken_ - 1, so outputs up to p = (taken_ - 1) * up are due.
    while (phase_ <= (taken_ - 1) * up_) {
      std::complex<double> sum{0.0, 0.0};
      const std::int64_t newest = phase_ / up_;
      for (std::int64_t k = newest; k > newest - reach && k >= 0; --k) {
        const std::int64_t t = phase_ - k * up_;
        if (t >= length) break;
        sum += taps_[static_cast<std::size_t>(t)] * history_[static_cast<std::size_t>(reach - 1 - (taken_ - 1 - k))];
      }
      out.emplace_back(static_cast<float>(sum.real()), static_cast<float>(sum.imag()));
      phase_ += down_;
    }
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
