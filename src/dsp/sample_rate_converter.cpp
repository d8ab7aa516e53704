#include "sample_rate_converter.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <numeric>

#include "resampler_coefficients.h"

namespace board {

namespace {

constexpr std::int64_t kMidRate = 16000;  // [samples/s] between the polyphase and last stage
// The polyphase stage (as resampler_design.py's rational_taps): a Kaiser-windowed sinc for
// kStageDb over kPassHz..kRationalStopHz, cut off half way.
constexpr double kPassHz = 3600.0;
constexpr double kRationalStopHz = 12000.0;
constexpr double kStageDb = 105.0;

// Four floats, one SSE register: the compiler keeps to it on any x86-64 (and elsewhere
// lowers it to what the machine has).
typedef float V4 __attribute__((vector_size(16)));

inline V4 Load(const float* p) {
  V4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void Store(float* p, V4 v) { std::memcpy(p, &v, sizeof v); }

inline V4 Splat(float x) { return V4{x, x, x, x}; }

// Drops the first `n` samples of a buffer that keeps its history at the front.
void DropFront(std::vector<float>& buffer, std::size_t n) {
  buffer.erase(buffer.begin(), buffer.begin() + static_cast<std::ptrdiff_t>(n));
}

}  // namespace

class SampleRateConverter::Stage {
 public:
  virtual ~Stage() = default;
  virtual void Process(const float* in, std::size_t n, std::vector<float>& out) = 0;
  // Pads the input with zeros until every output up to the last input's time is out, then
  // starts afresh.
  virtual void Finish(std::vector<float>& out) = 0;
};

namespace {

// Decimation by 2 through symmetric taps of odd length 2c + 1; output k is centred on input
// 2k. Taps that are exactly zero (every other one of a halfband) cost nothing: the input is
// kept as its even and odd samples, so that every tap pair reads two runs of consecutive
// samples and eight outputs are made side by side.
class HalvingStage final : public SampleRateConverter::Stage {
 public:
  explicit HalvingStage(std::span<const float> taps) {
    const int c = static_cast<int>(taps.size() / 2);
    centre_ = taps[static_cast<std::size_t>(c)];
    for (int d = 1; d <= c; ++d) {
      const float h = taps[static_cast<std::size_t>(c - d)];
      if (h == 0.0f) continue;
      // x[2k - d] and x[2k + d] as offsets from k into the even or odd samples.
      if (d % 2 == 0) {
        evenPairs_.push_back({h, -d / 2, d / 2});
      } else {
        oddPairs_.push_back({h, -(d + 1) / 2, (d - 1) / 2});
      }
    }
    history_ = (c + 1) / 2 + 1;
    for (const Pair& p : evenPairs_) evenAhead_ = std::max(evenAhead_, p.ahead);
    for (const Pair& p : oddPairs_) oddAhead_ = std::max(oddAhead_, p.ahead);
    Restart();
  }

  void Process(const float* in, std::size_t n, std::vector<float>& out) override {
    for (std::size_t i = 0; i < n; ++i) {
      (inputs_ % 2 == 0 ? even_ : odd_).push_back(in[i]);
      ++inputs_;
    }
    Emit(std::numeric_limits<std::int64_t>::max(), out);
  }

  void Finish(std::vector<float>& out) override {
    const std::int64_t end = (inputs_ + 1) / 2;  // outputs centred on an input
    while (next_ < end && !Ready(end - 1)) {
      (inputs_ % 2 == 0 ? even_ : odd_).push_back(0.0f);
      ++inputs_;
    }
    Emit(end, out);
    Restart();
  }

 private:
  struct Pair {
    float tap;
    int behind;  // offset of the earlier sample from k (negative)
    int ahead;   // offset of the later sample from k
  };

  void Restart() {
    // Before the input there is silence: history_ zeros of each kind, at indices -history_..-1.
    even_.assign(static_cast<std::size_t>(history_), 0.0f);
    odd_.assign(static_cast<std::size_t>(history_), 0.0f);
    start_ = -history_;
    inputs_ = 0;
    next_ = 0;
  }

  // Whether output k has all its samples.
  bool Ready(std::int64_t k) const {
    const std::int64_t evens = (inputs_ + 1) / 2;  // even samples received
    const std::int64_t odds = inputs_ / 2;
    return k + evenAhead_ < evens && (oddPairs_.empty() || k + oddAhead_ < odds);
  }

  void Emit(std::int64_t limit, std::vector<float>& out) {
    std::int64_t last = next_;  // one past the last output that can be made
    {
      const std::int64_t evens = (inputs_ + 1) / 2;
      const std::int64_t odds = inputs_ / 2;
      last = evens - evenAhead_;
      if (!oddPairs_.empty()) last = std::min(last, odds - oddAhead_);
      last = std::min(last, limit);
    }
    if (last <= next_) return;
    const std::size_t count = static_cast<std::size_t>(last - next_);
    const std::size_t first = out.size();
    out.resize(first + count);
    float* y = out.data() + first;
    const float* e = even_.data() + (next_ - start_);  // E[k] at e[k - next_]
    const float* o = odd_.data() + (next_ - start_);
    std::size_t k = 0;
    for (; k + 8 <= count; k += 8) {
      V4 a = Splat(centre_) * Load(e + k);
      V4 b = Splat(centre_) * Load(e + k + 4);
      for (const Pair& p : evenPairs_) {
        const V4 t = Splat(p.tap);
        a += t * (Load(e + k + p.behind) + Load(e + k + p.ahead));
        b += t * (Load(e + k + 4 + p.behind) + Load(e + k + 4 + p.ahead));
      }
      for (const Pair& p : oddPairs_) {
        const V4 t = Splat(p.tap);
        a += t * (Load(o + k + p.behind) + Load(o + k + p.ahead));
        b += t * (Load(o + k + 4 + p.behind) + Load(o + k + 4 + p.ahead));
      }
      Store(y + k, a);
      Store(y + k + 4, b);
    }
    for (; k < count; ++k) {
      // The same sums, lane by lane, in the same order.
      float v = centre_ * e[k];
      for (const Pair& p : evenPairs_) v += p.tap * (e[k + p.behind] + e[k + p.ahead]);
      for (const Pair& p : oddPairs_) v += p.tap * (o[k + p.behind] + o[k + p.ahead]);
      y[k] = v;
    }
    next_ = last;
    // Keep what the next outputs reach back to.
    const std::int64_t keep = next_ - history_;
    if (keep > start_ + 4096) {
      const auto drop = static_cast<std::size_t>(keep - start_);
      DropFront(even_, std::min(drop, even_.size()));
      DropFront(odd_, std::min(drop, odd_.size()));
      start_ = keep;
    }
  }

  float centre_ = 0.0f;
  std::vector<Pair> evenPairs_, oddPairs_;
  int history_ = 0;    // samples of each kind kept before the next output
  int evenAhead_ = 0;  // the furthest even sample ahead of k an output reads
  int oddAhead_ = 0;
  std::vector<float> even_, odd_;  // x[2m] and x[2m + 1] for m from start_
  std::int64_t start_ = 0;
  std::int64_t inputs_ = 0;  // input samples since the start
  std::int64_t next_ = 0;    // the next output
};

// From a rate between 8000 and 32000 to 16000 samples/s, by the exact ratio L / M: output k
// stands at input position k M / L, made from the K inputs around it with the taps of its
// phase (k M mod L).
class RationalStage final : public SampleRateConverter::Stage {
 public:
  // The input's rate: num / den samples/s (den > 1 after halving an odd rate).
  RationalStage(std::int64_t num, std::int64_t den) {
    const std::int64_t g = std::gcd(num, kMidRate * den);
    up_ = kMidRate * den / g;
    down_ = num / g;
    const double rate = static_cast<double>(num) / static_cast<double>(den);
    const double width = (kRationalStopHz - kPassHz) / rate;
    const int k = static_cast<int>(std::ceil((kStageDb - 7.95) / (14.36 * width))) + 1;
    taps_ = (k + 7) / 8 * 8;
    // The Kaiser-windowed sinc at every phase, in input samples from the output's position.
    const double fc = (kPassHz + kRationalStopHz) / 2 / rate;
    const double beta = 0.1102 * (kStageDb - 8.7);
    const double half = taps_ / 2.0;
    std::vector<double> table(static_cast<std::size_t>(up_ * taps_));
    double sum = 0.0;
    for (std::int64_t p = 0; p < up_; ++p) {
      for (int j = 0; j < taps_; ++j) {
        const double tau = static_cast<double>(p) / static_cast<double>(up_) + half - 1 - j;
        const double x = std::clamp(tau / half, -1.0, 1.0);
        const double arg = 2 * M_PI * fc * tau;
        const double sinc = tau == 0.0 ? 1.0 : std::sin(arg) / arg;
        const double window = std::cyl_bessel_i(0.0, beta * std::sqrt(1 - x * x)) /
                              std::cyl_bessel_i(0.0, beta);
        const double v = 2 * fc * sinc * window;
        table[static_cast<std::size_t>(p * taps_ + j)] = v;
        sum += v;
      }
    }
    // Unity gain at DC, taken over all phases.
    const double scale = static_cast<double>(up_) / sum;
    table_.resize(table.size());
    for (std::size_t i = 0; i < table.size(); ++i)
      table_[i] = static_cast<float>(table[i] * scale);
    Restart();
  }

  void Process(const float* in, std::size_t n, std::vector<float>& out) override {
    input_.insert(input_.end(), in, in + n);
    inputs_ += static_cast<std::int64_t>(n);
    Emit(std::numeric_limits<std::int64_t>::max(), out);
  }

  void Finish(std::vector<float>& out) override {
    // Outputs up to the last input's time: those at positions before `inputs_`.
    const std::int64_t end = inputs_;
    const std::size_t pad = static_cast<std::size_t>(taps_);
    input_.insert(input_.end(), pad, 0.0f);
    inputs_ += static_cast<std::int64_t>(pad);
    Emit(end, out);
    Restart();
  }

 private:
  void Restart() {
    // Silence before the input: the first output reaches back taps_ / 2 - 1 samples.
    input_.assign(static_cast<std::size_t>(taps_ / 2 - 1), 0.0f);
    start_ = -(taps_ / 2 - 1);
    inputs_ = 0;
    base_ = 0;
    phase_ = 0;
  }

  // limit: outputs at positions before it only.
  void Emit(std::int64_t limit, std::vector<float>& out) {
    const int half = taps_ / 2;
    while (base_ + half < inputs_ && base_ < limit) {
      const float* x = input_.data() + (base_ - half + 1 - start_);
      const float* t = table_.data() + phase_ * taps_;
      V4 a = Splat(0.0f);
      V4 b = Splat(0.0f);
      for (int j = 0; j < taps_; j += 8) {
        a += Load(t + j) * Load(x + j);
        b += Load(t + j + 4) * Load(x + j + 4);
      }
      const V4 s = a + b;
      out.push_back((s[0] + s[1]) + (s[2] + s[3]));
      phase_ += down_;
      base_ += phase_ / up_;
      phase_ %= up_;
    }
    const std::int64_t keep = base_ - half + 1;
    if (keep > start_ + 4096) {
      DropFront(input_, static_cast<std::size_t>(keep - start_));
      start_ = keep;
    }
  }

  std::int64_t up_ = 1;    // L: phases
  std::int64_t down_ = 1;  // M: phases advanced per output
  int taps_ = 8;           // K, a multiple of 8
  std::vector<float> table_;  // [phase][tap]
  std::vector<float> input_;  // inputs from start_
  std::int64_t start_ = 0;
  std::int64_t inputs_ = 0;  // inputs received (with Finish's padding)
  std::int64_t base_ = 0;    // the next output's position: base_ + phase_ / up_
  std::int64_t phase_ = 0;
};

}  // namespace

SampleRateConverter::SampleRateConverter(int rate) : rate_(rate) {
  if (rate_ <= kMinRate) return;
  // Halve while the rate is 32000 or more; the polyphase stage takes the exact ratio from
  // what is left, num / den (an odd rate halved is no longer whole).
  const std::int64_t num = rate_;
  std::int64_t den = 1;
  while (num >= 2 * kMidRate * den) {
    stages_.push_back(std::make_unique<HalvingStage>(kHalvingTaps));
    den *= 2;
  }
  if (num != kMidRate * den) stages_.push_back(std::make_unique<RationalStage>(num, den));
  stages_.push_back(std::make_unique<HalvingStage>(kFinalTaps));
  between_.resize(stages_.size() - 1);
}

SampleRateConverter::~SampleRateConverter() = default;
SampleRateConverter::SampleRateConverter(SampleRateConverter&&) noexcept = default;
SampleRateConverter& SampleRateConverter::operator=(SampleRateConverter&&) noexcept = default;

void SampleRateConverter::Process(const float* in, std::size_t n, std::vector<float>& out) {
  if (stages_.empty()) {
    out.insert(out.end(), in, in + n);
    return;
  }
  const float* x = in;
  std::size_t count = n;
  for (std::size_t s = 0; s < stages_.size(); ++s) {
    std::vector<float>& y = s + 1 < stages_.size() ? between_[s] : out;
    if (s + 1 < stages_.size()) y.clear();
    stages_[s]->Process(x, count, y);
    if (s + 1 < stages_.size()) {
      x = y.data();
      count = y.size();
    }
  }
}

void SampleRateConverter::Finish(std::vector<float>& out) {
  // Each stage's last outputs go through the stages after it before those are finished.
  for (std::size_t s = 0; s < stages_.size(); ++s) {
    std::vector<float> tail;
    stages_[s]->Finish(s + 1 < stages_.size() ? tail : out);
    for (std::size_t t = s + 1; t < stages_.size() && !tail.empty(); ++t) {
      std::vector<float> next;
      stages_[t]->Process(tail.data(), tail.size(), t + 1 < stages_.size() ? next : out);
      tail.swap(next);
    }
  }
}

}  // namespace board
