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
  historyRe_.assign(reach_, 0.0);
  historyIm_.assign(reach_, 0.0);
  phase_ = 0;
  taken_ = 0;
}

void RationalResampler::Process(const std::complex<float>* in, std::size_t n, std::vector<std::complex<float>>& out) {
  for (std::size_t i = 0; i < n; ++i) {
    // The history grows and is cut back to its last `reach` inputs now and then.
    if (historyRe_.size() >= 8 * reach_ + 1024) {
      historyRe_.erase(historyRe_.begin(), historyRe_.end() - static_cast<std::ptrdiff_t>(reach_));
      historyIm_.erase(historyIm_.begin(), historyIm_.end() - static_cast<std::ptrdiff_t>(reach_));
    }
    historyRe_.push_back(in[i].real());
    historyIm_.push_back(in[i].imag());
    ++taken_;
    // Outputs up to position (taken_ - 1) * up are due: their newest input has come.
    while (phase_ <= (taken_ - 1) * up_) {
      const std::int64_t newest = phase_ / up_;
      const std::vector<double>& taps = phaseTaps_[static_cast<std::size_t>(phase_ - newest * up_)];
      // The newest input sits at the history's end less the inputs taken after it.
      const std::size_t end = historyRe_.size() - static_cast<std::size_t>(taken_ - 1 - newest);
      const double* re = historyRe_.data() + end - reach_;
      const double* im = historyIm_.data() + end - reach_;
      double sumRe = 0, sumIm = 0;
      for (std::size_t j = 0; j < reach_; ++j) {
        sumRe += taps[j] * re[j];
        sumIm += taps[j] * im[j];
      }
      out.emplace_back(static_cast<float>(sumRe), static_cast<float>(sumIm));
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
