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

// Four or eight floats side by side, one SSE or one AVX register: the inner loops are written
// once for either, and built for both on x86-64 (see Kernels).
typedef float V4 __attribute__((vector_size(16)));
typedef float V8 __attribute__((vector_size(32)));

template <typename V>
[[gnu::always_inline]] inline void Load(V& v, const float* p) {
  std::memcpy(&v, p, sizeof v);
}

struct TapPair {
  float tap;
  int behind;  // offset of the earlier sample from the output's index (negative)
  int ahead;   // offset of the later sample
};

// count outputs of a halving stage: y[k] = centre e[k] + sum of tap (s[k + behind] +
// s[k + ahead]) with s the even samples e or the odd ones o.
template <typename V>
[[gnu::always_inline]] inline void HalveRunOf(const float* e, const float* o, std::size_t count,
                                              float centre, const TapPair* evenPairs,
                                              std::size_t evens, const TapPair* oddPairs,
                                              std::size_t odds, float* y) {
  constexpr std::size_t W = sizeof(V) / sizeof(float);
  std::size_t k = 0;
  // 4 W outputs at a time: four chains of multiply-adds in flight (in registers: written out
  // by hand, as the compiler keeps an array of them in memory), each tap pair read once.
  for (; k + 4 * W <= count; k += 4 * W) {
    V a0, a1, a2, a3;
    Load(a0, e + k);
    Load(a1, e + k + W);
    Load(a2, e + k + 2 * W);
    Load(a3, e + k + 3 * W);
    a0 *= centre;
    a1 *= centre;
    a2 *= centre;
    a3 *= centre;
    V l0, h0, l1, h1, l2, h2, l3, h3;
    for (int kind = 0; kind < 2; ++kind) {
      const float* s = kind == 0 ? e + k : o + k;
      const TapPair* pairs = kind == 0 ? evenPairs : oddPairs;
      const std::size_t n = kind == 0 ? evens : odds;
      for (std::size_t i = 0; i < n; ++i) {
        const float* s0 = s + pairs[i].behind;
        const float* s1 = s + pairs[i].ahead;
        const float t = pairs[i].tap;
        Load(l0, s0);
        Load(h0, s1);
        Load(l1, s0 + W);
        Load(h1, s1 + W);
        Load(l2, s0 + 2 * W);
        Load(h2, s1 + 2 * W);
        Load(l3, s0 + 3 * W);
        Load(h3, s1 + 3 * W);
        a0 += t * (l0 + h0);
        a1 += t * (l1 + h1);
        a2 += t * (l2 + h2);
        a3 += t * (l3 + h3);
      }
    }
    std::memcpy(y + k, &a0, sizeof a0);
    std::memcpy(y + k + W, &a1, sizeof a1);
    std::memcpy(y + k + 2 * W, &a2, sizeof a2);
    std::memcpy(y + k + 3 * W, &a3, sizeof a3);
  }
  for (; k < count; ++k) {
    // The same sums, lane by lane, in the same order.
    float v = centre * e[k];
    for (std::size_t i = 0; i < evens; ++i)
      v += evenPairs[i].tap * (e[k + evenPairs[i].behind] + e[k + evenPairs[i].ahead]);
    for (std::size_t i = 0; i < odds; ++i)
      v += oddPairs[i].tap * (o[k + oddPairs[i].behind] + o[k + oddPairs[i].ahead]);
    y[k] = v;
  }
}

template <typename V>
[[gnu::always_inline]] inline float Sum(const V& a) {
  float s = 0.0f;
  for (std::size_t i = 0; i < sizeof(V) / sizeof(float); ++i) s += a[i];
  return s;
}

// Outputs of the polyphase stage while base < limit and their inputs are there: output at
// base + phase / up is the table's row `phase` times x[base - taps/2 + 1 ...]; x[i] is at
// input[i - start], inputs of them in all. taps is a multiple of 8.
template <typename V>
[[gnu::always_inline]] inline void InterpolateRunOf(const float* input, std::int64_t start,
                                                    std::int64_t inputs, const float* table,
                                                    int taps, std::int64_t up, std::int64_t down,
                                                    std::int64_t limit, std::int64_t& base,
                                                    std::int64_t& phase, std::vector<float>& out) {
  constexpr int W = static_cast<int>(sizeof(V) / sizeof(float));
  const int half = taps / 2;
  // The next output's position after one at (b, p): at most two steps, as down < 2 up
  // (no division: a 64-bit one costs more than the taps).
  const auto advance = [up, down](std::int64_t& b, std::int64_t& p) {
    p += down;
    while (p >= up) {
      p -= up;
      ++b;
    }
  };
  // Two outputs at a time where both can be made: two chains of multiply-adds in flight.
  for (;;) {
    std::int64_t base2 = base;
    std::int64_t phase2 = phase;
    advance(base2, phase2);
    if (!(base2 + half < inputs && base2 < limit)) break;
    const float* x = input + (base - half + 1 - start);
    const float* t = table + phase * taps;
    const float* x2 = input + (base2 - half + 1 - start);
    const float* t2 = table + phase2 * taps;
    V a = {}, b = {};
    V tv, xv, tv2, xv2;
    for (int j = 0; j < taps; j += W) {
      Load(tv, t + j);
      Load(xv, x + j);
      Load(tv2, t2 + j);
      Load(xv2, x2 + j);
      a += tv * xv;
      b += tv2 * xv2;
    }
    out.push_back(Sum(a));
    out.push_back(Sum(b));
    base = base2;
    phase = phase2;
    advance(base, phase);
  }
  while (base + half < inputs && base < limit) {
    const float* x = input + (base - half + 1 - start);
    const float* t = table + phase * taps;
    V a = {};
    V tv, xv;
    for (int j = 0; j < taps; j += W) {
      Load(tv, t + j);
      Load(xv, x + j);
      a += tv * xv;
    }
    out.push_back(Sum(a));
    advance(base, phase);
  }
}

using HalveRun = void (*)(const float*, const float*, std::size_t, float, const TapPair*,
                          std::size_t, const TapPair*, std::size_t, float*);
using InterpolateRun = void (*)(const float*, std::int64_t, std::int64_t, const float*, int,
                                std::int64_t, std::int64_t, std::int64_t, std::int64_t&,
                                std::int64_t&, std::vector<float>&);

void HalveRunNarrow(const float* e, const float* o, std::size_t count, float centre,
                    const TapPair* ep, std::size_t evens, const TapPair* op, std::size_t odds,
                    float* y) {
  HalveRunOf<V4>(e, o, count, centre, ep, evens, op, odds, y);
}
void InterpolateRunNarrow(const float* input, std::int64_t start, std::int64_t inputs,
                          const float* table, int taps, std::int64_t up, std::int64_t down,
                          std::int64_t limit, std::int64_t& base, std::int64_t& phase,
                          std::vector<float>& out) {
  InterpolateRunOf<V4>(input, start, inputs, table, taps, up, down, limit, base, phase, out);
}

// On x86-64 the loops are built a second time for x86-64-v3 (AVX2 with FMA), taken where the
// machine has it. Either gives the same outputs wherever the input is cut; the live board
// and the renderer take the same one on one machine.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__) && !defined(QM_NO_WIDE_KERNELS)
#define QM_WIDE_KERNELS 1
[[gnu::target("arch=x86-64-v3")]] void HalveRunWide(const float* e, const float* o,
                                                    std::size_t count, float centre,
                                                    const TapPair* ep, std::size_t evens,
                                                    const TapPair* op, std::size_t odds,
                                                    float* y) {
  HalveRunOf<V8>(e, o, count, centre, ep, evens, op, odds, y);
}
[[gnu::target("arch=x86-64-v3")]] void InterpolateRunWide(
    const float* input, std::int64_t start, std::int64_t inputs, const float* table, int taps,
    std::int64_t up, std::int64_t down, std::int64_t limit, std::int64_t& base,
    std::int64_t& phase, std::vector<float>& out) {
  InterpolateRunOf<V8>(input, start, inputs, table, taps, up, down, limit, base, phase, out);
}
#endif

struct Kernels {
  HalveRun halve;
  InterpolateRun interpolate;
};

Kernels MachineKernels() {
#ifdef QM_WIDE_KERNELS
  if (__builtin_cpu_supports("x86-64-v3")) return {&HalveRunWide, &InterpolateRunWide};
#endif
  return {&HalveRunNarrow, &InterpolateRunNarrow};
}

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
    for (const TapPair& p : evenPairs_) evenAhead_ = std::max(evenAhead_, p.ahead);
    for (const TapPair& p : oddPairs_) oddAhead_ = std::max(oddAhead_, p.ahead);
    Restart();
  }

  void Process(const float* in, std::size_t n, std::vector<float>& out) override {
    std::size_t i = 0;
    if (n > 0 && inputs_ % 2 == 1) {
      odd_.push_back(in[i++]);
      ++inputs_;
    }
    // From an even sample on: even and odd by turns.
    const std::size_t rest = n - i;
    const std::size_t evens = even_.size();
    const std::size_t odds = odd_.size();
    even_.resize(evens + (rest + 1) / 2);
    odd_.resize(odds + rest / 2);
    float* e = even_.data() + evens;
    float* o = odd_.data() + odds;
    for (std::size_t p = 0; p < rest / 2; ++p) {
      e[p] = in[i + 2 * p];
      o[p] = in[i + 2 * p + 1];
    }
    if (rest % 2 == 1) e[rest / 2] = in[n - 1];
    inputs_ += static_cast<std::int64_t>(rest);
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
    const float* e = even_.data() + (next_ - start_);  // E[k] at e[k - next_]
    const float* o = odd_.data() + (next_ - start_);
    kernels_.halve(e, o, count, centre_, evenPairs_.data(), evenPairs_.size(), oddPairs_.data(),
                   oddPairs_.size(), out.data() + first);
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

  Kernels kernels_ = MachineKernels();
  float centre_ = 0.0f;
  std::vector<TapPair> evenPairs_, oddPairs_;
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
    kernels_.interpolate(input_.data(), start_, inputs_, table_.data(), taps_, up_, down_, limit,
                         base_, phase_, out);
    const std::int64_t keep = base_ - half + 1;
    if (keep > start_ + 4096) {
      DropFront(input_, static_cast<std::size_t>(keep - start_));
      start_ = keep;
    }
  }

  Kernels kernels_ = MachineKernels();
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
