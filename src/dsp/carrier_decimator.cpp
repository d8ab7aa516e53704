#include "carrier_decimator.h"

#include <algorithm>
#include <cmath>
#include <stdexcept>

#include "kaiser_lowpass.h"

namespace dsp {
namespace {

constexpr std::int64_t kMaxFinalDecimation = 40;
constexpr std::int64_t kMaxStageDecimation = 32;

// The stages' decimations: a last one of up to 40 (its sharp edge is cheap at 10 per second
// out), the rest of up to 32 each, largest first, so the rate falls fast.
std::vector<int> PlanDecimations(std::int64_t total) {
  std::int64_t last = 1;
  for (std::int64_t d = std::min(total, kMaxFinalDecimation); d >= 1; --d)
    if (total % d == 0) { last = d; break; }
  std::int64_t rest = total / last;
  std::vector<std::int64_t> primes;
  for (std::int64_t p = 2; p * p <= rest; ++p)
    while (rest % p == 0) { primes.push_back(p); rest /= p; }
  if (rest > 1) primes.push_back(rest);
  std::sort(primes.rbegin(), primes.rend());
  std::vector<int> stages;
  std::vector<bool> used(primes.size(), false);
  for (std::size_t i = 0; i < primes.size(); ++i) {
    if (used[i]) continue;
    std::int64_t stage = primes[i];
    used[i] = true;
    for (std::size_t j = i + 1; j < primes.size(); ++j)
      if (!used[j] && stage * primes[j] <= kMaxStageDecimation) { stage *= primes[j]; used[j] = true; }
    stages.push_back(static_cast<int>(stage));
  }
  std::sort(stages.rbegin(), stages.rend());
  stages.push_back(static_cast<int>(last));
  return stages;
}

}  // namespace

CarrierDecimator::CarrierDecimator(std::int64_t inputRate, double offsetHz)
    : inputRate_(inputRate), offsetHz_(offsetHz), decimation_(inputRate / kCarrierRate) {
  if (inputRate < kCarrierRate || inputRate % kCarrierRate != 0)
    throw std::invalid_argument("the input rate is not a whole multiple of 10 samples/s");
  if (!std::isfinite(offsetHz) || std::abs(offsetHz) >= static_cast<double>(inputRate) / 2)
    throw std::invalid_argument("the carrier lies outside the input's band");
  const std::vector<int> plan = PlanDecimations(decimation_);
  double rate = static_cast<double>(inputRate);
  std::int64_t before = 1;  // input samples per sample at this stage's input
  delayInputs_ = 0;
  for (std::size_t k = 0; k < plan.size(); ++k) {
    const bool last = k + 1 == plan.size();
    const double out = rate / plan[k];
    const double pass = last ? kCarrierPassHz : kCarrierStopHz;
    const double stop = last ? kCarrierStopHz : out - kCarrierStopHz;
    Stage stage;
    stage.decimation = plan[k];
    if (plan[k] > 1) {
      stage.taps = KaiserLowpass(rate, pass, stop, kCarrierAttenuationDb);
      std::reverse(stage.taps.begin(), stage.taps.end());
    } else {
      stage.taps = {1.0};
    }
    delayInputs_ += static_cast<std::int64_t>(stage.taps.size() - 1) / 2 * before;
    before *= plan[k];
    rate = out;
    stages_.push_back(std::move(stage));
  }
  Start(0);
}

std::vector<int> CarrierDecimator::Decimations() const {
  std::vector<int> d;
  for (const Stage& s : stages_) d.push_back(s.decimation);
  return d;
}

void CarrierDecimator::Start(std::int64_t firstInput) {
  const auto mod = [](std::int64_t a, std::int64_t m) { return ((a % m) + m) % m; };
  // The chain makes an output after each `decimation_` inputs it takes; its centre lies
  // delayInputs_ before the last of them. Skipping a few inputs puts that centre on the grid.
  dropInputs_ = mod(delayInputs_ + 1 - firstInput, decimation_);
  const std::int64_t g0 = firstInput + dropInputs_;
  const std::int64_t firstEnd = g0 + decimation_ - 1;  // input index of the first output
  nextOutput_ = (firstEnd - delayInputs_) / decimation_;
  // Outputs whose filters would reach before g0 are left out.
  const std::int64_t reach = 2 * delayInputs_;
  warmOutputs_ = (reach + decimation_ - 1) / decimation_;
  nextOutput_ += warmOutputs_;
  nextInput_ = firstInput;
  for (Stage& s : stages_) {
    s.history.assign(s.taps.size() - 1, {0.0, 0.0});
    s.count = 0;
  }
}

void CarrierDecimator::Mix(const std::complex<float>* in, const float* real, std::size_t n) {
  mixed_.resize(n);
  // The phase at the first input, exactly from its index, then a rotating phasor.
  const long double cycles = static_cast<long double>(offsetHz_) * static_cast<long double>(nextInput_) /
                             static_cast<long double>(inputRate_);
  const double start = static_cast<double>(cycles - std::floor(cycles));
  std::complex<double> phasor = std::polar(1.0, -2 * M_PI * start);
  const std::complex<double> step = std::polar(1.0, -2 * M_PI * offsetHz_ / static_cast<double>(inputRate_));
  for (std::size_t i = 0; i < n; ++i) {
    const std::complex<double> x = in ? std::complex<double>(in[i]) : std::complex<double>(2.0 * real[i], 0.0);
    mixed_[i] = x * phasor;
    phasor *= step;
    if ((i & 1023) == 1023) phasor /= std::abs(phasor);
  }
}

void CarrierDecimator::RunStage(Stage& stage, const std::vector<std::complex<double>>& in,
                                std::vector<std::complex<double>>& out) {
  out.clear();
  const std::size_t keep = stage.taps.size() - 1;
  stage.history.insert(stage.history.end(), in.begin(), in.end());
  const double* taps = stage.taps.data();
  const std::size_t length = stage.taps.size();
  // The next output comes with input number count + first + 1 being a multiple of decimation.
  std::size_t first = static_cast<std::size_t>(stage.decimation - 1 - stage.count % stage.decimation);
  for (std::size_t j = first; j < in.size(); j += static_cast<std::size_t>(stage.decimation)) {
    const std::complex<double>* window = stage.history.data() + j;  // ends at history[j + keep]
    double re = 0, im = 0;
    for (std::size_t t = 0; t < length; ++t) {
      re += taps[t] * window[t].real();
      im += taps[t] * window[t].imag();
    }
    out.emplace_back(re, im);
  }
  stage.count += static_cast<std::int64_t>(in.size());
  stage.history.erase(stage.history.begin(), stage.history.end() - static_cast<std::ptrdiff_t>(keep));
}

void CarrierDecimator::Run(std::vector<std::complex<float>>& out) {
  std::vector<std::complex<double>>* from = &mixed_;
  for (Stage& stage : stages_) {
    RunStage(stage, *from, work_);
    std::swap(*from, work_);
  }
  for (const std::complex<double>& y : *from) {
    if (warmOutputs_ > 0) {
      --warmOutputs_;
      continue;
    }
    out.emplace_back(static_cast<float>(y.real()), static_cast<float>(y.imag()));
  }
}

void CarrierDecimator::Process(const std::complex<float>* in, std::size_t n, std::vector<std::complex<float>>& out) {
  Feed(in, nullptr, n, out);
}

void CarrierDecimator::ProcessReal(const float* in, std::size_t n, std::vector<std::complex<float>>& out) {
  Feed(nullptr, in, n, out);
}

void CarrierDecimator::Feed(const std::complex<float>* in, const float* real, std::size_t n,
                            std::vector<std::complex<float>>& out) {
  const std::size_t skip = static_cast<std::size_t>(std::min<std::int64_t>(dropInputs_, static_cast<std::int64_t>(n)));
  dropInputs_ -= static_cast<std::int64_t>(skip);
  nextInput_ += static_cast<std::int64_t>(skip);
  if (in) in += skip;
  if (real) real += skip;
  n -= skip;
  if (n == 0) return;
  Mix(in, real, n);
  nextInput_ += static_cast<std::int64_t>(n);
  const std::size_t before = out.size();
  Run(out);
  nextOutput_ += static_cast<std::int64_t>(out.size() - before);
}

void CarrierDecimator::ProcessReal(const double* in, std::size_t n, std::vector<std::complex<float>>& out) {
  real_.assign(in, in + n);
  ProcessReal(real_.data(), n, out);
}

}  // namespace dsp
