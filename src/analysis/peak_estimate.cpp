#include "peak_estimate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstring>
#include <cmath>
#include <complex>
#include <limits>
#include <numbers>
#include <optional>
#include <utility>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif
#if defined(__x86_64__) && defined(__GNUC__)
#include <immintrin.h>
#endif

#include "display_index.h"
#include "peak.h"
#include "spectrum.h"

namespace analysis {
namespace {

constexpr double kDecibelsPerBel = 10.0;
constexpr int kLobeBins = 3;  // the peak bin and its two neighbours
// How far the fit may move the offset from its closed-form start [bin], and the width of the
// bracket at which the search stops [bin].
constexpr double kFitReach = 0.4;
constexpr double kFitTolerance = 1e-9;

// Magnitude of the Hann window's response to a complex tone f bins from a bin centre,
// 1 on the bin. Exact for a long window; at 256 points the difference is below 1e-8.
double HannMagnitude(double f) {
  const double af = std::abs(f);
  if (af < 1e-9) return 1.0;
  if (std::abs(af - 1.0) < 1e-9) return 0.5;
  return std::abs(std::sin(std::numbers::pi * f) / (std::numbers::pi * f * (1.0 - f * f)));
}

// A bin's magnitude relative to a magnitude of log power `reference` [B]; 0 for a bin
// without power.
double RelativeMagnitude(double level, double reference) {
  if (!(level > kFloorLevel)) return 0.0;
  return std::pow(10.0, (level - reference) / 2.0);
}

// The tone's offset in closed form from the magnitudes below, on and above the peak bin: exact
// for a clean tone within a bin of the peak.
double ClosedFormOffset(const std::array<double, kLobeBins>& m) {
  const double sum = m[0] + 2.0 * m[1] + m[2];
  if (!(sum > 0.0)) return 0.0;
  return 2.0 * (m[2] - m[0]) / sum;
}

// Inverse covariance of the magnitudes' noise in the three bins. The window makes neighbouring
// bins' noise correlated (0.375, -0.25, 0.0625 of the white noise's power at distances 0, 1, 2);
// the tone's phase alternates across the lobe, so magnitudes see the neighbours' terms with the
// opposite sign: their covariance is [[6, 4, 1], [4, 6, 4], [1, 4, 6]] / 16. This is its
// inverse times 5/16 (the fit needs it only up to a factor).
constexpr std::array<std::array<double, kLobeBins>, kLobeBins> kNoiseInverse = {{
    {{2.0, -2.0, 1.0}},
    {{-2.0, 3.5, -2.0}},
    {{1.0, -2.0, 2.0}},
}};

// How well a tone at `offset` explains the magnitudes, with its amplitude fitted by weighted
// least squares: the larger, the better.
double FitScore(const std::array<double, kLobeBins>& m, double offset) {
  const std::array<double, kLobeBins> g = {HannMagnitude(offset + 1.0), HannMagnitude(offset),
                                           HannMagnitude(offset - 1.0)};
  double gm = 0.0;
  double gg = 0.0;
  for (int i = 0; i < kLobeBins; ++i) {
    for (int j = 0; j < kLobeBins; ++j) {
      gm += g[i] * kNoiseInverse[i][j] * m[j];
      gg += g[i] * kNoiseInverse[i][j] * g[j];
    }
  }
  return gg > 0.0 ? gm * gm / gg : 0.0;
}

// The offset that fits the three magnitudes best, searched by golden section around the closed
// form. In noise it lets each bin count by what it carries, which the closed form does not. A
// best fit at the end of the search means the bins do not look like a tone's lobe (a flat
// spectrum): the closed form's answer stands then.
double FittedOffset(const std::array<double, kLobeBins>& m) {
  const double start = ClosedFormOffset(m);
  const double first = std::max(-1.0, start - kFitReach);
  const double last = std::min(1.0, start + kFitReach);
  double lo = first;
  double hi = last;
  constexpr double r = 0.6180339887498949;  // (sqrt 5 - 1) / 2
  double x1 = hi - r * (hi - lo);
  double x2 = lo + r * (hi - lo);
  double f1 = FitScore(m, x1);
  double f2 = FitScore(m, x2);
  while (hi - lo > kFitTolerance) {
    if (f1 < f2) {
      lo = x1;
      x1 = x2;
      f1 = f2;
      x2 = lo + r * (hi - lo);
      f2 = FitScore(m, x2);
    } else {
      hi = x2;
      x2 = x1;
      f2 = f1;
      x1 = hi - r * (hi - lo);
      f1 = FitScore(m, x1);
    }
  }
  const double best = 0.5 * (lo + hi);
  if (best - first < 2.0 * kFitTolerance || last - best < 2.0 * kFitTolerance) return start;
  return best;
}

// Median level [B] of the displayed bins clear of the tone: outside its main lobe and first
// sidelobes, and outside the further sidelobes of a tone strong enough to lift the bins there.
// The floor is a median, so leaving bins out by where they lie (not by their level) keeps it
// the floor of the noise alone.
constexpr double kLeakageBelowFloor = 2.0;  // [B] a tone's sidelobe this far under the floor
                                            // lifts its bin by under 1 %
constexpr int kFewestNoiseBins = 32;
constexpr int kFirstLookStep = 4;

using NoiseValues = std::array<double, kDisplayBins>;

// Doubles' bits turned so that unsigned order is the doubles' order; the top 16 of them: the
// sign, the exponent and the first 4 bits of the mantissa, 1/16 octave.
int OrderedTop16(double v) {
  constexpr std::uint64_t kSign = std::uint64_t{1} << 63;
  const std::uint64_t b = std::bit_cast<std::uint64_t>(v);
  return static_cast<int>((b & kSign ? ~b : b | kSign) >> 48);
}

// The top 16 bits of a power (not negative, so its bits alone are in order).
int PowerTop16(double v) { return static_cast<int>(std::bit_cast<std::uint64_t>(v) >> 48); }

constexpr int kBuckets = 256;
constexpr int kMiddleBucket = kBuckets / 2;
// Room for more than the most values, so that a pass of 16 at a time may run over the end.
using Buckets = std::array<std::uint8_t, kBuckets>;

// The bucket of each power of values[0..count): its top 16 bits less `base`, within 0..255.
void PowerBucketsNarrow(const NoiseValues& values, int count, int base, Buckets& bucketOf) {
  int i = 0;
#ifdef __SSE2__
  // Sixteen at a time: the top 16 bits of each double to a 32-bit lane, less the base, then
  // packed with saturation to bytes, which clamps them to 0..255.
  const __m128i offset = _mm_set1_epi32(base);
  for (; i + 16 <= count; i += 16) {
    __m128i four[4];
    for (int g = 0; g < 4; ++g) {
      const double* v = values.data() + i + 4 * g;
      const __m128i a = _mm_srli_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v)), 48);
      const __m128i b = _mm_srli_epi64(_mm_loadu_si128(reinterpret_cast<const __m128i*>(v + 2)), 48);
      // 32-bit lanes v0, v2, v1, v3, put in order.
      const __m128i ab = _mm_or_si128(a, _mm_slli_epi64(b, 32));
      four[g] = _mm_sub_epi32(_mm_shuffle_epi32(ab, _MM_SHUFFLE(3, 1, 2, 0)), offset);
    }
    const __m128i low = _mm_packs_epi32(four[0], four[1]);
    const __m128i high = _mm_packs_epi32(four[2], four[3]);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(bucketOf.data() + i), _mm_packus_epi16(low, high));
  }
#endif
  for (; i < count; ++i)
    bucketOf[i] = static_cast<std::uint8_t>(std::clamp(PowerTop16(values[i]) - base, 0, kBuckets - 1));
}
#if defined(__x86_64__) && defined(__GNUC__)
#define QM_WIDE_BUCKETS 1
// Eight at a time (in the compiler's vector types: its AVX-512 intrinsics draw false warnings).
using Words8 = std::int64_t __attribute__((vector_size(64)));
using Bytes8 = std::uint8_t __attribute__((vector_size(8)));
[[gnu::target("avx512f")]] void PowerBucketsWide(const NoiseValues& values, int count, int base,
                                                 Buckets& bucketOf) {
  int i = 0;
  for (; i + 8 <= count; i += 8) {
    Words8 bits;
    std::memcpy(&bits, values.data() + i, sizeof bits);
    Words8 b = (bits >> 48) - base;  // the powers' sign bits are clear: no sign is shifted in
    b = b < 0 ? 0 : b;
    b = b > kBuckets - 1 ? kBuckets - 1 : b;
    const Bytes8 bytes = __builtin_convertvector(b, Bytes8);
    std::memcpy(bucketOf.data() + i, &bytes, sizeof bytes);
  }
  for (; i < count; ++i)
    bucketOf[i] = static_cast<std::uint8_t>(std::clamp(PowerTop16(values[i]) - base, 0, kBuckets - 1));
}
#endif

void PowerBuckets(const NoiseValues& values, int count, int base, Buckets& bucketOf) {
#ifdef QM_WIDE_BUCKETS
  if (__builtin_cpu_supports("avx512f")) return PowerBucketsWide(values, count, base, bucketOf);
#endif
  PowerBucketsNarrow(values, count, base, bucketOf);
}

// Calls `each(k)` for every k < count with bucketOf[k] == bucket, in order.
template <typename Each>
void ForEachIn(const Buckets& bucketOf, int count, int bucket, Each&& each) {
  int i = 0;
#ifdef __SSE2__
  // Sixteen at a time: most hold none of the bucket's few values.
  const __m128i wanted = _mm_set1_epi8(static_cast<char>(bucket));
  for (; i < count; i += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bucketOf.data() + i));
    unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(b, wanted)));
    if (count - i < 16) mask &= (1u << (count - i)) - 1;
    for (; mask != 0; mask &= mask - 1) each(i + std::countr_zero(mask));
  }
#else
  for (; i < count; ++i)
    if (bucketOf[i] == bucket) each(i);
#endif
}

// The bucket of bucketOf[0..count) that holds the value of rank `mid` (mid < count), and how
// many values lie in the buckets below it.
struct MiddleOf {
  int Bucket = 0;
  int Below = 0;
};

// By counting the values into the buckets (at most 205 values: a byte holds any count), the
// middle looked for from the pivot's bucket.
MiddleOf MiddleBucketNarrow(const Buckets& bucketOf, int count, int mid) {
  std::array<std::uint8_t, kBuckets> inBucket{};
  for (int i = 0; i < count; ++i) ++inBucket[bucketOf[i]];
  int bucket = kMiddleBucket;
  int below = 0;
  for (int b = 0; b < kMiddleBucket; ++b) below += inBucket[b];
  if (below > mid) {
    while (below > mid) below -= inBucket[--bucket];
  } else {
    while (below + inBucket[bucket] <= mid) below += inBucket[bucket++];
  }
  return {bucket, below};
}
#ifdef QM_WIDE_BUCKETS
// By comparisons of 64 values at a time: how many lie at or below a bucket, asked of every
// sixteenth bucket from the pivot's on, says which sixteen buckets hold the middle, and
// asked by halving within them, which one.
constexpr int kChunks = kBuckets / 64;
// How many of the buckets in `chunk` are at most b.
[[gnu::target("avx512f,avx512bw,popcnt")]] inline int AtMost(const __m512i (&chunk)[kChunks], int b) {
  const __m512i bound = _mm512_set1_epi8(static_cast<char>(b));
  int n = 0;
  for (const __m512i& c : chunk) n += __builtin_popcountll(_mm512_cmple_epu8_mask(c, bound));
  return n;
}
[[gnu::target("avx512f,avx512bw,popcnt")]] MiddleOf MiddleBucketWide(const Buckets& bucketOf,
                                                                    int count, int mid) {
  __m512i chunk[kChunks];
  for (int c = 0; c < kChunks; ++c) {
    // Past the end: the last bucket, which no count below it takes in.
    const __mmask64 in = count >= 64 * (c + 1) ? ~__mmask64{0}
                         : count <= 64 * c     ? __mmask64{0}
                                               : (__mmask64{1} << (count - 64 * c)) - 1;
    chunk[c] = _mm512_mask_loadu_epi8(_mm512_set1_epi8(static_cast<char>(kBuckets - 1)), in,
                                      bucketOf.data() + 64 * c);
  }
  const auto atMost = [&](int b) { return b >= kBuckets - 1 ? count : AtMost(chunk, b); };
  // The sixteen buckets first..first + 15 that hold the middle: more than `mid` values at or
  // below the last of them, at most `mid` below the first.
  int first = kMiddleBucket;
  int under = atMost(first - 1);
  while (under > mid) {
    first -= 16;
    under = first > 0 ? atMost(first - 1) : 0;
  }
  for (int n = atMost(first + 15); n <= mid; n = atMost(first + 15)) {
    first += 16;
    under = n;
  }
  // Within them: the lowest bucket with more than `mid` values at or below it.
  int lo = first, hi = first + 15;
  while (lo < hi) {
    const int m = (lo + hi) / 2;
    const int n = atMost(m);
    if (n > mid) {
      hi = m;
    } else {
      lo = m + 1;
      under = n;
    }
  }
  return {lo, under};
}
#endif

MiddleOf MiddleBucket(const Buckets& bucketOf, int count, int mid) {
#ifdef QM_WIDE_BUCKETS
  if (__builtin_cpu_supports("avx512bw")) return MiddleBucketWide(bucketOf, count, mid);
#endif
  return MiddleBucketNarrow(bucketOf, count, mid);
}

// The highest bucket of bucketOf[0..count) below `bucket` (> 0), 0 when none is.
int HighestBelow(const Buckets& bucketOf, int count, int bucket) {
  int i = 0;
  int highest = 0;
#ifdef __SSE2__
  // Sixteen at a time; the bytes past the end (zero) change nothing.
  const __m128i under = _mm_set1_epi8(static_cast<char>(bucket - 1));
  __m128i most = _mm_setzero_si128();
  for (; i < count; i += 16) {
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(bucketOf.data() + i));
    const __m128i below = _mm_cmpeq_epi8(_mm_min_epu8(b, under), b);  // b <= bucket - 1
    most = _mm_max_epu8(most, _mm_and_si128(b, below));
  }
  alignas(16) std::array<std::uint8_t, 16> lanes;
  _mm_store_si128(reinterpret_cast<__m128i*>(lanes.data()), most);
  for (const std::uint8_t l : lanes) highest = std::max<int>(highest, l);
#else
  for (; i < count; ++i) highest = bucketOf[i] < bucket ? std::max<int>(highest, bucketOf[i]) : highest;
#endif
  return highest;
}

// The median of a set of bins: its level [B], and the sort value of its middle bin (the higher
// of the two middle ones for an even count).
struct MedianValue {
  double Level = 0.0;
  double Middle = 0.0;
};

// The median of the bins whose sort values are values[0..count) (count >= 1): the middle one,
// or half-way between the two middle ones. `pivot`: a value near the middle, or any of them.
// One pass counts the values into buckets of 1/16 octave of power about it (a median by
// nth_element costs a mispredicted branch on most comparisons); the middle falls into a
// bucket of a few values, sorted then.
// kPowers: every value is a power (not negative), whose bits alone are in order.
template <bool kPowers>
MedianValue MedianOf(const BinLevels& levels, const NoiseValues& values, int count, double pivot) {
  Buckets bucketOf;
  // The bytes a pass of 16 reads past the end (never counted).
  std::memset(bucketOf.data() + count, 0, 16);
  if constexpr (kPowers) {
    PowerBuckets(values, count, PowerTop16(pivot) - kMiddleBucket, bucketOf);
  } else {
    const int base = OrderedTop16(pivot) - kMiddleBucket;
    for (int i = 0; i < count; ++i)
      bucketOf[i] = static_cast<std::uint8_t>(std::clamp(OrderedTop16(values[i]) - base, 0, kBuckets - 1));
  }
  const int mid = count / 2;
  const auto [bucket, below] = MiddleBucket(bucketOf, count, mid);
  NoiseValues in;
  int kept = 0;
  ForEachIn(bucketOf, count, bucket, [&](int k) { in[kept++] = values[k]; });
  std::sort(in.begin(), in.begin() + kept);
  const int rank = mid - below;
  const double at = in[rank];
  if (count % 2 != 0) return {levels.LevelOfSortValue(at), at};
  double before = 0.0;
  if (rank > 0) {
    before = in[rank - 1];
  } else {
    // The middle is its bucket's lowest: the one below it is the highest of the next bucket
    // under it that has any.
    const int lower = HighestBelow(bucketOf, count, bucket);
    bool first = true;
    ForEachIn(bucketOf, count, lower, [&](int k) {
      before = first ? values[k] : std::max(before, values[k]);
      first = false;
    });
  }
  return {0.5 * (levels.LevelOfSortValue(at) + levels.LevelOfSortValue(before)), at};
}

MedianValue Median(const BinLevels& levels, const NoiseValues& values, int count, double pivot) {
  return levels.Power() ? MedianOf<true>(levels, values, count, pivot)
                        : MedianOf<false>(levels, values, count, pivot);
}

#ifdef QM_WIDE_BUCKETS
// The first of n powers copied to `to`, eight at a time, those not above zero or not finite
// as zero; how many it copied.
[[gnu::target("avx512f")]] int CopyFiniteWide(const double* from, int n, double* to) {
  using Lanes8 = double __attribute__((vector_size(64)));
  int i = 0;
  for (; i + 8 <= n; i += 8) {
    Lanes8 p;
    std::memcpy(&p, from + i, sizeof p);
    const Words8 finite = (p > 0.0) & (p < std::numeric_limits<double>::infinity());
    Words8 bits;
    std::memcpy(&bits, &p, sizeof bits);
    bits &= finite;
    std::memcpy(to + i, &bits, sizeof bits);
  }
  return i;
}
#endif

// The sort values of the displayed bins farther than `radius` from the peak bin (a level that
// is not finite counts as the floor).
int CollectNoise(const BinLevels& levels, int peakIndex, int radius, NoiseValues& values) {
  int count = 0;
  if (const double* power = levels.Power()) {
    // Display indices below the centre's 102 show FFT bins d + 154, the others d - 102.
    const auto copy = [&](const double* from, int n) {
      double* to = values.data() + count;
      int i = 0;
#ifdef QM_WIDE_BUCKETS
      if (__builtin_cpu_supports("avx512f")) i = CopyFiniteWide(from, n, to);
#endif
#ifdef __SSE2__
      const __m128d zero = _mm_setzero_pd();
      const __m128d infinity = _mm_set1_pd(std::numeric_limits<double>::infinity());
      for (; i + 2 <= n; i += 2) {
        const __m128d p = _mm_loadu_pd(from + i);
        const __m128d finite = _mm_and_pd(_mm_cmpgt_pd(p, zero), _mm_cmplt_pd(p, infinity));
        _mm_storeu_pd(to + i, _mm_and_pd(p, finite));
      }
#endif
      for (; i < n; ++i) {
        const double p = from[i];
        to[i] = p > 0.0 && p < std::numeric_limits<double>::infinity() ? p : 0.0;
      }
      count += std::max(n, 0);
    };
    const auto run = [&](int from, int to) {  // display indices [from, to)
      copy(power + from + kBins - kCentreIndex, std::min(to, kCentreIndex) - from);
      const int upper = std::max(from, kCentreIndex);
      copy(power + upper - kCentreIndex, to - upper);
    };
    run(0, std::clamp(peakIndex - radius, 0, kDisplayBins));
    run(std::clamp(peakIndex + radius + 1, 0, kDisplayBins), kDisplayBins);
    return count;
  }
  const int below = std::min(peakIndex - radius, kDisplayBins);
  for (int d = 0; d < below; ++d) values[count++] = levels.SortValue(DisplayBin(d), true);
  for (int d = std::max(peakIndex + radius + 1, 0); d < kDisplayBins; ++d)
    values[count++] = levels.SortValue(DisplayBin(d), true);
  return count;
}

// The Hann window's sidelobes stay under 1 / (π x (x² - 1)) at x bins from the tone.
double SidelobeBound(double x) {
  return 1.0 / (std::numbers::pi * x * (x * x - 1.0));
}

double NoiseFloor(const BinLevels& levels, int peakIndex, double offset, double toneLevel) {
  NoiseValues values;
  // A first look at the floor from every fourth bin is enough to say how far the tone's
  // sidelobes reach; the floor itself is the median of all the bins beyond them.
  int count = 0;
  // Every fourth display index, those within kNoiseExclusion of the peak left out.
  const int before = std::min(peakIndex - kNoiseExclusion, kDisplayBins);
  const int after = std::max(peakIndex + kNoiseExclusion + 1, 0);
  for (int d = 0; d < before; d += kFirstLookStep) values[count++] = levels.SortValue(DisplayBin(d), false);
  for (int d = (after + kFirstLookStep - 1) / kFirstLookStep * kFirstLookStep; d < kDisplayBins;
       d += kFirstLookStep)
    values[count++] = levels.SortValue(DisplayBin(d), false);
  const MedianValue first = Median(levels, values, count, values[count / 2]);
  // How far the tone's sidelobes reach above a tenth of that floor.
  const double limit = std::pow(10.0, (first.Level - kLeakageBelowFloor - toneLevel) / 2.0);
  int radius = kNoiseExclusion;
  while (radius < kDisplayBins && SidelobeBound(radius + 1 - std::abs(offset)) > limit) ++radius;
  count = CollectNoise(levels, peakIndex, radius, values);
  if (count < kFewestNoiseBins) count = CollectNoise(levels, peakIndex, kNoiseExclusion, values);
  // The first look's floor is near the middle.
  return Median(levels, values, count, first.Middle).Level;
}

// --- the exact fit

constexpr double kBlockCentre = (kBins - 1) / 2.0;  // [sample] the middle of the block
constexpr double kRadiansPerBin = 2.0 * std::numbers::pi / kBins;
// How far from the windowed fit the exact fit looks for its maximum [bin]: inside the
// unwindowed main lobe (±1 bin) of a tone near the windowed answer.
constexpr double kExactReach = 0.7;
constexpr double kExactTolerance = 1e-10;  // [bin]
constexpr int kExactIterations = 60;
constexpr int kNewtonSteps = 8;
constexpr double kNewtonTolerance = 1e-7;  // [bin]
constexpr double kGridStep = 0.125;        // [bin]
constexpr int kGridSteps = 8;              // either side: one bin
// A carrier that moves the unwindowed maximum by more than this [bin] hands the peak to the
// windowed fit, whose sidelobes fall far faster.
constexpr double kLeakageBiasLimit = 1e-5;
// Bins this far above the floor [B] are taken for a carrier (noise reaches it about once in
// 10^9 bins), unless they are the peak's own sidelobes.
constexpr double kCarrierAboveFloor = 1.5;
constexpr double kCarrierAboveOwnLeakage = 0.6;  // [B]
// LogPower(P) is log10(P) less this [B].
constexpr double kLogPowerOffset = 4.0;
// A level above L [B] needs a power above 10^(L + 4) less this share: far more than the log's
// rounding.
constexpr double kPowerMargin = 1e-9;
// |curvature| of the unwindowed transform's power at its maximum, per bin², over its
// power: π²(N² - 1) / (3N²).
constexpr double kPeakCurvature = std::numbers::pi * std::numbers::pi / 3.0;

// The unwindowed transform at f bins from the centre frequency, taken about the block's middle
// sample, and its sums weighted by that distance m and by m²: a = Σ x e^{-iωm}, d1 = Σ m x
// e^{-iωm}, d2 = Σ m² x e^{-iωm}.
struct Transform {
  std::complex<double> a, d1, d2;
};

// The unwindowed transform's a and d1 (all the slope and the power need) at several
// frequencies, in one pass over the block. Each frequency has four phasors a sample apart,
// each turned by four samples' rotation: four independent chains of products rather than one
// long one, their sums added up lane by lane at the end. The frequencies run side by side, G
// vectors of four lanes (one frequency) or eight (two) at a time, so that their chains overlap
// too; every lane does the same operations in the same order on every build.
using SlopeAt = detail::UnwindowedSums;

template <typename V, int G>
[[gnu::always_inline]] inline void SlopesOf(const SampleBlock& block, const double* f, int count,
                                            SlopeAt* out) {
  constexpr int kLanes = 4;  // phasors a frequency
  constexpr int W = static_cast<int>(sizeof(V) / sizeof(double));
  constexpr int F = W / kLanes;  // frequencies a vector holds
  for (int first = 0; first < count; first += G * F) {
    V tr[G], ti[G], sr[G], si[G], aRe[G], aIm[G], dRe[G], dIm[G];
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g) {
      // The lanes are made as doubles and copied in whole (GCC 12 takes element stores into a
      // vector for reads of it that may be uninitialised).
      double lr[W], li[W], lsr[W], lsi[W];
      for (int q = 0; q < F; ++q) {
        // Lanes past the last frequency repeat it, and are never read.
        const double w = kRadiansPerBin * f[std::min(first + g * F + q, count - 1)];
        const std::complex<double> step = std::polar(1.0, -w * kLanes);
        for (int l = 0; l < kLanes; ++l) {
          const std::complex<double> t = std::polar(1.0, w * (kBlockCentre - l));
          lr[q * kLanes + l] = t.real();
          li[q * kLanes + l] = t.imag();
          lsr[q * kLanes + l] = step.real();
          lsi[q * kLanes + l] = step.imag();
        }
      }
      std::memcpy(&tr[g], lr, sizeof(V));
      std::memcpy(&ti[g], li, sizeof(V));
      std::memcpy(&sr[g], lsr, sizeof(V));
      std::memcpy(&si[g], lsi, sizeof(V));
      aRe[g] = aIm[g] = dRe[g] = dIm[g] = V{};
    }
    // The distance from the middle, n + l - 127.5: exact whichever way it is summed.
    V m;
    for (int j = 0; j < W; ++j) m[j] = j % kLanes - kBlockCentre;
    for (int n = 0; n < kBins; n += kLanes, m += kLanes) {
      using Four = double __attribute__((vector_size(32)));
      Four x4, y4;
      std::memcpy(&x4, block.Re.data() + n, sizeof x4);
      std::memcpy(&y4, block.Im.data() + n, sizeof y4);
      V x, y;
      if constexpr (F == 1) {
        x = x4;
        y = y4;
      } else {
        x = __builtin_shufflevector(x4, x4, 0, 1, 2, 3, 0, 1, 2, 3);
        y = __builtin_shufflevector(y4, y4, 0, 1, 2, 3, 0, 1, 2, 3);
      }
#pragma GCC unroll 8
      for (int g = 0; g < G; ++g) {
        const V zRe = x * tr[g] - y * ti[g];
        const V zIm = x * ti[g] + y * tr[g];
        aRe[g] += zRe;
        aIm[g] += zIm;
        dRe[g] += m * zRe;
        dIm[g] += m * zIm;
        const V re = tr[g] * sr[g] - ti[g] * si[g];
        ti[g] = tr[g] * si[g] + ti[g] * sr[g];
        tr[g] = re;
      }
    }
#pragma GCC unroll 8
    for (int g = 0; g < G; ++g) {
      for (int q = 0; q < F && first + g * F + q < count; ++q) {
        SlopeAt& s = out[first + g * F + q];
        s = {};
        for (int l = 0; l < kLanes; ++l) {
          s.a += std::complex<double>(aRe[g][q * kLanes + l], aIm[g][q * kLanes + l]);
          s.d1 += std::complex<double>(dRe[g][q * kLanes + l], dIm[g][q * kLanes + l]);
        }
      }
    }
  }
}

using Lanes4 = double __attribute__((vector_size(32)));
// As many vectors at a time as the frequencies fill, up to G.
template <typename V, int G>
[[gnu::always_inline]] inline void SlopesUpTo(const SampleBlock& block, const double* f, int count,
                                              SlopeAt* out) {
  constexpr int F = static_cast<int>(sizeof(V) / sizeof(double)) / 4;
  if constexpr (G > 1) {
    if (count <= (G - 1) * F) return SlopesUpTo<V, G - 1>(block, f, count, out);
  }
  SlopesOf<V, G>(block, f, count, out);
}

void SlopesNarrow(const SampleBlock& block, const double* f, int count, SlopeAt* out) {
  SlopesUpTo<Lanes4, 2>(block, f, count, out);
}
// Built again for AVX2 and AVX-512 as the moments pass is, without fused multiply-adds.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QM_WIDE_SLOPES 1
[[gnu::target("arch=x86-64-v3"), gnu::optimize("fp-contract=off")]] void SlopesWide(
    const SampleBlock& block, const double* f, int count, SlopeAt* out) {
  SlopesUpTo<Lanes4, 3>(block, f, count, out);
}
using Lanes8 = double __attribute__((vector_size(64)));
[[gnu::target("arch=x86-64-v4"), gnu::optimize("fp-contract=off")]] void SlopesWidest(
    const SampleBlock& block, const double* f, int count, SlopeAt* out) {
  SlopesUpTo<Lanes8, 3>(block, f, count, out);
}
#endif

bool SlopesBy(detail::SumsBuild build, const SampleBlock& block, const double* f, int count,
              SlopeAt* out) {
  using detail::SumsBuild;
#ifdef QM_WIDE_SLOPES
  const bool widest = __builtin_cpu_supports("x86-64-v4");
  const bool wide = __builtin_cpu_supports("x86-64-v3");
  if (build == SumsBuild::Avx512 || (build == SumsBuild::Widest && widest)) {
    if (!widest) return false;
    SlopesWidest(block, f, count, out);
    return true;
  }
  if (build == SumsBuild::Avx2 || (build == SumsBuild::Widest && wide)) {
    if (!wide) return false;
    SlopesWide(block, f, count, out);
    return true;
  }
#else
  if (build == SumsBuild::Avx512 || build == SumsBuild::Avx2) return false;
#endif
  SlopesNarrow(block, f, count, out);
  return true;
}

void SlopesAt(const SampleBlock& block, const double* f, int count, SlopeAt* out) {
  SlopesBy(detail::SumsBuild::Widest, block, f, count, out);
}

// --- the transform near a frequency, as a power series

// A Newton search evaluates the transform three or four times a few hundredths of a bin apart.
// About a centre c, with u = m / 128 and δ = f - c [bin], e^{-iπδu} is a power series in δ, so
//   a(f) = Σ_k (-iπδ)^k / k! · U_k,   U_k = Σ u^k x e^{-iω_c m},
// and d1, d2 are the same series over U_{k+1} and U_{k+2}, times 128 and 128². One pass over
// the block makes the U_k; every evaluation near c is then a few dozen operations.
constexpr int kHalfBlock = kBins / 2;
constexpr int kMoments = 15;  // U_0 .. U_14
constexpr double kSampleSpan = kBins / 2.0;  // m = kSampleSpan · u
// Within this distance of the centre [bin] the first term the series leaves out is below
// (π·0.1)^13 / 13! < 1e-16 of Σ|x|: under the rounding of the block's sums themselves.
constexpr double kSeriesReach = 0.1;

// The distance u = (j + 0.5) / 128 of the upper half's samples from the middle (exact); the
// lower half's sample 127 - j has -u. The pass makes u^k as it goes, one factor u a moment.
constexpr std::array<double, kHalfBlock> MakeDistances() {
  std::array<double, kHalfBlock> u{};
  for (int j = 0; j < kHalfBlock; ++j) u[j] = (j + 0.5) / kSampleSpan;
  return u;
}
constexpr std::array<double, kHalfBlock> kDistances = MakeDistances();

struct Moments {
  double Centre = 0.0;  // [bin from the centre frequency]
  std::array<double, kMoments> Re{}, Im{};
};

// Sums of a pair's two samples turned to the centre: s = x₊p + x₋p̄ and d = x₊p - x₋p̄, with
// x₊ = x[128 + j], x₋ = x[127 - j], p = e^{-iω(j + 0.5)}: U_k sums u^k s for even k, u^k d
// for odd k.
template <typename V, typename S = V>
[[gnu::always_inline]] inline void MomentsOf(const SampleBlock& block, double centre, Moments& out) {
  constexpr int W = static_cast<int>(sizeof(V) / sizeof(double));
  const double w = kRadiansPerBin * centre;
  V pRe, pIm;
  for (int l = 0; l < W; ++l) {
    const std::complex<double> p = std::polar(1.0, -w * (l + 0.5));
    pRe[l] = p.real();
    pIm[l] = p.imag();
  }
  const std::complex<double> step = std::polar(1.0, -w * W);
  const double sRe0 = step.real(), sIm0 = step.imag();
  alignas(32) std::array<double, kHalfBlock> sRe, sIm, dRe, dIm;
  for (int j = 0; j < kHalfBlock; j += W) {
    V xp, yp, xm, ym;
    for (int l = 0; l < W; ++l) {
      xp[l] = block.Re[kHalfBlock + j + l];
      yp[l] = block.Im[kHalfBlock + j + l];
      xm[l] = block.Re[kHalfBlock - 1 - j - l];
      ym[l] = block.Im[kHalfBlock - 1 - j - l];
    }
    const V zpRe = xp * pRe - yp * pIm, zpIm = xp * pIm + yp * pRe;
    const V zmRe = xm * pRe + ym * pIm, zmIm = ym * pRe - xm * pIm;
    const V a = zpRe + zmRe, b = zpIm + zmIm, c = zpRe - zmRe, d = zpIm - zmIm;
    for (int l = 0; l < W; ++l) {
      sRe[j + l] = a[l];
      sIm[j + l] = b[l];
      dRe[j + l] = c[l];
      dIm[j + l] = d[l];
    }
    const V re = pRe * sRe0 - pIm * sIm0;
    pIm = pRe * sIm0 + pIm * sRe0;
    pRe = re;
  }
  // u^k, one more factor u each moment (a table of them would take a share of the cache
  // that the rest of the tick needs).
  alignas(64) std::array<double, kHalfBlock> powers;
  powers.fill(1.0);
  const double* u = kDistances.data();
  // Moment k's terms at `at`, one vector of lanes (T: four or eight): the distance's power
  // there made one factor further, times moment k's sums, added to the accumulators.
  const auto MomentTerm = [&]<typename T>(int k, int at, T& accRe, T& accIm) {
    const double* xr = k % 2 == 0 ? sRe.data() : dRe.data();
    const double* xi = k % 2 == 0 ? sIm.data() : dIm.data();
    T tv, rv, iv;
    std::memcpy(&tv, powers.data() + at, sizeof tv);
    if (k > 0) {
      T uv;
      std::memcpy(&uv, u + at, sizeof uv);
      tv *= uv;
      std::memcpy(powers.data() + at, &tv, sizeof tv);
    }
    std::memcpy(&rv, xr + at, sizeof rv);
    std::memcpy(&iv, xi + at, sizeof iv);
    accRe += tv * rv;
    accIm += tv * iv;
  };
  if constexpr (sizeof(S) == 2 * sizeof(V)) {
    // Eight lanes: the first holds the four sums re0 and re1, the second re2 and re3, each
    // lane adding the same terms in the same order as with four.
    for (int k = 0; k < kMoments; ++k) {
      S re01 = {}, re23 = {}, im01 = {}, im23 = {};
      for (int j = 0; j < kHalfBlock; j += 4 * W) {
        MomentTerm(k, j, re01, im01);
        MomentTerm(k, j + 2 * W, re23, im23);
      }
      const auto finish = [](const S& a, const S& b) {
        V sum;
        for (int l = 0; l < W; ++l) sum[l] = (a[l] + a[l + W]) + (b[l] + b[l + W]);
        double v = 0.0;
        for (int l = 0; l < W; ++l) v += sum[l];
        return v;
      };
      out.Re[k] = finish(re01, re23);
      out.Im[k] = finish(im01, im23);
    }
  } else {
    for (int k = 0; k < kMoments; ++k) {
      // Four sums side by side, so that no addition waits for the one before.
      V re0 = {}, re1 = {}, re2 = {}, re3 = {}, im0 = {}, im1 = {}, im2 = {}, im3 = {};
      for (int j = 0; j < kHalfBlock; j += 4 * W) {
        MomentTerm(k, j, re0, im0);
        MomentTerm(k, j + W, re1, im1);
        MomentTerm(k, j + 2 * W, re2, im2);
        MomentTerm(k, j + 3 * W, re3, im3);
      }
      const V sumRe = (re0 + re1) + (re2 + re3);
      const V sumIm = (im0 + im1) + (im2 + im3);
      double re = 0.0, im = 0.0;
      for (int l = 0; l < W; ++l) {
        re += sumRe[l];
        im += sumIm[l];
      }
      out.Re[k] = re;
      out.Im[k] = im;
    }
  }
  out.Centre = centre;
}

void MomentsNarrow(const SampleBlock& block, double centre, Moments& out) {
  MomentsOf<Lanes4>(block, centre, out);
}
// On x86-64 the pass is built again for x86-64-v3 (AVX2) and x86-64-v4 (AVX-512), taken where
// the machine has them. They are built without fused multiply-adds (which the compiler would
// otherwise make of `a += t * x`), so that all give the same sums to the bit and every machine
// the same log.
#if defined(__x86_64__) && defined(__GNUC__) && !defined(__clang__)
#define QM_WIDE_MOMENTS 1
[[gnu::target("arch=x86-64-v3"), gnu::optimize("fp-contract=off")]] void MomentsWide(const SampleBlock& block, double centre,
                                                    Moments& out) {
  MomentsOf<Lanes4>(block, centre, out);
}
// With AVX-512 the sums take eight lanes at a time: the same sums, half the instructions.
[[gnu::target("arch=x86-64-v4"), gnu::optimize("fp-contract=off")]] void MomentsWidest(
    const SampleBlock& block, double centre, Moments& out) {
  MomentsOf<Lanes4, Lanes8>(block, centre, out);
}
#endif

void MomentsAt(const SampleBlock& block, double centre, Moments& out) {
#ifdef QM_WIDE_MOMENTS
  if (__builtin_cpu_supports("x86-64-v4")) return MomentsWidest(block, centre, out);
  if (__builtin_cpu_supports("x86-64-v3")) return MomentsWide(block, centre, out);
#endif
  MomentsNarrow(block, centre, out);
}

// The transform at f from the series about the moments' centre.
Transform SeriesAt(const Moments& u, double f) {
  const double x = std::numbers::pi * (f - u.Centre);
  // term k: (-i x)^k / k! · U: the power of -i cycles through 1, -i, -1, i.
  double aRe = 0.0, aIm = 0.0, d1Re = 0.0, d1Im = 0.0, d2Re = 0.0, d2Im = 0.0;
  double r = 1.0;  // x^k / k!
  // Term by term, each k known when compiled: no branch on k % 4.
  const auto term = [&]<int k>() {
    const auto add = [r](double& sumRe, double& sumIm, double re, double im) {
      if constexpr (k % 4 == 0) {
        sumRe += r * re;
        sumIm += r * im;
      } else if constexpr (k % 4 == 1) {
        sumRe += r * im;
        sumIm -= r * re;
      } else if constexpr (k % 4 == 2) {
        sumRe -= r * re;
        sumIm -= r * im;
      } else {
        sumRe -= r * im;
        sumIm += r * re;
      }
    };
    add(aRe, aIm, u.Re[k], u.Im[k]);
    if constexpr (k + 1 < kMoments) add(d1Re, d1Im, u.Re[k + 1], u.Im[k + 1]);
    if constexpr (k + 2 < kMoments) add(d2Re, d2Im, u.Re[k + 2], u.Im[k + 2]);
    r *= x / (k + 1);
  };
  [&]<int... k>(std::integer_sequence<int, k...>) {
    (term.template operator()<k>(), ...);
  }(std::make_integer_sequence<int, kMoments>{});
  return {{aRe, aIm},
          {kSampleSpan * d1Re, kSampleSpan * d1Im},
          {kSampleSpan * kSampleSpan * d2Re, kSampleSpan * kSampleSpan * d2Im}};
}

// The transform near the frequencies a search asks for: from the series about the last
// centre while they stay within its reach, from a new pass about them when they leave it.
class NearTransform {
 public:
  explicit NearTransform(const SampleBlock& block) : block_(block) {}
  Transform At(double f) {
    if (!made_ || !(std::abs(f - moments_.Centre) <= kSeriesReach)) {
      MomentsAt(block_, f, moments_);
      made_ = true;
    }
    return SeriesAt(moments_, f);
  }

 private:
  const SampleBlock& block_;
  Moments moments_;
  bool made_ = false;
};

// The slope of |a|² by f, up to the positive factor 2ω/f: positive below the maximum.
double Slope(const Transform& t) {
  return std::imag(std::conj(t.a) * t.d1);
}
double Slope(const SlopeAt& t) {
  return std::imag(std::conj(t.a) * t.d1);
}

// Where |a|² has its maximum between lo and hi [bin from the centre frequency], when the
// slope is up at lo and down at hi: Newton's steps on the slope, kept inside a bracket that
// always holds a maximum.
// `ends`: the slopes at lo and hi.
std::optional<double> BracketedMaximum(NearTransform& near, double lo, double hi, double f,
                                       const std::array<double, 2>& ends) {
  if (!(ends[0] > 0.0) || !(ends[1] < 0.0)) return std::nullopt;
  for (int i = 0; i < kExactIterations && hi - lo > kExactTolerance; ++i) {
    const Transform t = near.At(f);
    const double g = Slope(t);
    if (g > 0.0) lo = f;
    if (g < 0.0) hi = f;
    if (g == 0.0) return f;
    const double curvature = std::real(std::conj(t.a) * t.d2) - std::norm(t.d1);
    const double next = curvature > 0.0 ? f + g / (kRadiansPerBin * curvature) : lo - 1.0;
    if (std::abs(next - f) < kExactTolerance) return next;
    f = next > lo && next < hi ? next : 0.5 * (lo + hi);
  }
  return f;
}

// The unwindowed maximum near `start`. In strong noise the slope may turn more than once
// within the reach; the strongest point of a grid across the main lobe then holds the
// maximum within half a step.
// `power`: set to |a|² there when it came out of the search (a last step so small that the
// power before it is the power at the maximum to 1e-11).
std::optional<double> ExactMaximum(const SampleBlock& block, double start,
                                   std::optional<double>& power) {
  // Near a clear maximum Newton's steps alone get there in three or four; a step below
  // kNewtonTolerance leaves an error of its square.
  NearTransform near(block);
  double f = start;
  for (int i = 0; i < kNewtonSteps; ++i) {
    const Transform t = near.At(f);
    const double curvature = std::real(std::conj(t.a) * t.d2) - std::norm(t.d1);
    if (!(curvature > 0.0)) break;
    const double step = Slope(t) / (kRadiansPerBin * curvature);
    if (!(std::abs(step) < kExactReach)) break;
    f += step;
    if (std::abs(f - start) > kExactReach) break;
    if (std::abs(step) < kNewtonTolerance) {
      power = std::norm(t.a);
      return f;
    }
  }
  const std::array<double, 2> reach = {start - kExactReach, start + kExactReach};
  std::array<SlopeAt, 2> ends;
  SlopesAt(block, reach.data(), 2, ends.data());
  if (auto found =
          BracketedMaximum(near, reach[0], reach[1], start, {Slope(ends[0]), Slope(ends[1])}))
    return found;
  constexpr int kGridPoints = 2 * kGridSteps + 1;
  std::array<double, kGridPoints> grid;
  for (int s = -kGridSteps; s <= kGridSteps; ++s) grid[s + kGridSteps] = start + s * kGridStep;
  std::array<SlopeAt, kGridPoints> at;
  SlopesAt(block, grid.data(), kGridPoints, at.data());
  int best = -1;  // (start itself while no power is greater: all of them NaN)
  double bestPower = -1.0;
  for (int i = 0; i < kGridPoints; ++i) {
    const double power = std::norm(at[i].a);
    if (power > bestPower) {
      bestPower = power;
      best = i;
    }
  }
  // The bracket about the strongest point; its ends are its neighbours on the grid when they
  // are the same numbers.
  const double centre = best >= 0 ? grid[best] : start;
  const double lo = centre - kGridStep, hi = centre + kGridStep;
  const auto slope = [&](double f, int i) {
    return i >= 0 && i < kGridPoints && std::bit_cast<std::uint64_t>(grid[i]) == std::bit_cast<std::uint64_t>(f)
               ? std::optional<double>(Slope(at[i]))
               : std::optional<double>();
  };
  std::array<double, 2> slopes = {0.0, 0.0};
  const std::array<std::optional<double>, 2> known = {slope(lo, best < 0 ? -1 : best - 1),
                                                       slope(hi, best < 0 ? -1 : best + 1)};
  if (known[0] && known[1]) {
    slopes = {*known[0], *known[1]};
  } else {
    const std::array<double, 2> bounds = {lo, hi};
    SlopesAt(block, bounds.data(), 2, ends.data());
    slopes = {known[0] ? *known[0] : Slope(ends[0]), known[1] ? *known[1] : Slope(ends[1])};
  }
  return BracketedMaximum(near, lo, hi, centre, slopes);
}

// Circular distance between two FFT bins: the unwindowed transform's leakage repeats every
// 256 bins.
int BinDistance(int a, int b) {
  const int d = std::abs(a - b) % kBins;
  return std::min(d, kBins - d);
}

// One bit for each FFT bin, bin k at bit k % 64 of word k / 64.
using BinBits = std::array<std::uint64_t, kBins / 64>;

// The bins whose power is above `bound` (not NaN).
void AboveBitsNarrow(const double* power, double bound, BinBits& bits) {
  for (int word = 0; word < kBins / 64; ++word) {
    std::uint64_t w = 0;
    int i = 0;
#ifdef __SSE2__
    const __m128d b = _mm_set1_pd(bound);
    for (; i < 64; i += 2)
      w |= static_cast<std::uint64_t>(_mm_movemask_pd(_mm_cmpgt_pd(_mm_loadu_pd(power + word * 64 + i), b))) << i;
#endif
    for (; i < 64; ++i) w |= std::uint64_t{power[word * 64 + i] > bound} << i;
    bits[word] = w;
  }
}
#if defined(__x86_64__) && defined(__GNUC__)
#define QM_WIDE_BITS 1
[[gnu::target("avx2")]] void AboveBitsWide(const double* power, double bound, BinBits& bits) {
  const __m256d b = _mm256_set1_pd(bound);
  for (int word = 0; word < kBins / 64; ++word) {
    std::uint64_t w = 0;
    for (int i = 0; i < 64; i += 4)
      w |= static_cast<std::uint64_t>(
               _mm256_movemask_pd(_mm256_cmp_pd(_mm256_loadu_pd(power + word * 64 + i), b, _CMP_GT_OQ)))
           << i;
    bits[word] = w;
  }
}
#endif

void AboveBits(const double* power, double bound, BinBits& bits) {
#ifdef QM_WIDE_BITS
  if (__builtin_cpu_supports("avx2")) return AboveBitsWide(power, bound, bits);
#endif
  AboveBitsNarrow(power, bound, bits);
}

// The largest shift [bin] another carrier's leakage would give the unwindowed maximum: a
// carrier D bins away with amplitude r times the tone's moves it by about r / (D·curvature).
double LeakageBias(const BinLevels& levels, const PeakEstimate& windowed, double floorLevel) {
  const double tone = windowed.PeakLevel / kDecibelsPerBel;
  const int peakBin = DisplayBin(windowed.PeakIndex);
  const double carrierLevel = floorLevel + kCarrierAboveFloor;
  // From the power, a bin can only be above that level, or above its neighbours, when its
  // power is; the level itself then says.
  const double* power = levels.Power();
  const double carrierPower =
      power ? std::pow(10.0, carrierLevel + kLogPowerOffset) * (1.0 - kPowerMargin) : 0.0;
  double worst = 0.0;
  // From the power, the bins above that power as bits, found four or two at a time: most of a
  // spectrum is far under another carrier's level.
  BinBits above;
  if (power) {
    AboveBits(power, carrierPower, above);
  } else {
    above.fill(~std::uint64_t{0});
  }
  for (int word = 0; word < kBins / 64; ++word) {
    for (std::uint64_t bits = above[word]; bits != 0; bits &= bits - 1) {
      const int k = word * 64 + std::countr_zero(bits);
      if (power && ((power[k] <= power[(k + 1) % kBins]) || (power[k] <= power[(k + kBins - 1) % kBins])))
        continue;
      const int distance = BinDistance(k, peakBin);
      if (distance <= kNoiseExclusion) continue;
      const double v = levels[k];
      if (!(v > carrierLevel)) continue;
      // Another carrier has a bin of its own above its neighbours; the tone's own sidelobes,
      // even when a moving tone widens them, fall away from it.
      if (!(v > levels[(k + 1) % kBins] && v > levels[(k + kBins - 1) % kBins])) continue;
      const int signedDistance = (k - peakBin + kBins + kBins / 2) % kBins - kBins / 2;
      const double away = signedDistance - windowed.Offset;
      const double own = tone + 2.0 * std::log10(HannMagnitude(away));
      if (!(v > own + kCarrierAboveOwnLeakage)) continue;
      const double r = std::pow(10.0, (v - tone) / 2.0);
      worst = std::max(worst, r / (std::abs(away) * kPeakCurvature));
    }
  }
  return worst;
}

}  // namespace

double HannScalloping(double offset) {
  return 20.0 * std::log10(HannMagnitude(offset));
}

namespace {

// The windowed fit at a display index; `refine`: the weighted fit of the three bins, else
// their closed form (exact for a clean tone, and all the exact fit needs to start from).
PeakEstimate WindowedAt(const BinLevels& levels, int peakIndex, double CentreFreq,
                        double SampleRate, bool refine) {
  PeakEstimate e;
  e.PeakIndex = std::clamp(peakIndex, 0, kDisplayBins - 1);
  const int bin = DisplayBin(e.PeakIndex);
  const double level = levels[bin];
  if (!(level > kFloorLevel)) {
    // No power: nothing to interpolate, and the floor is all there is.
    e.PeakFreq = DisplayFrequency(e.PeakIndex, CentreFreq, SampleRate);
    e.PeakLevel = kFloorLevel * kDecibelsPerBel;
    e.NoiseLevel = e.PeakLevel;
    return e;
  }
  // The neighbours of a bin at the display's edge are bins the display does not show, but the
  // spectrum has them.
  const std::array<double, kLobeBins> m = {
      RelativeMagnitude(levels[(bin + kBins - 1) % kBins], level), 1.0,
      RelativeMagnitude(levels[(bin + 1) % kBins], level)};
  e.Offset = std::clamp(refine ? FittedOffset(m) : ClosedFormOffset(m), -1.0, 1.0);
  e.PeakFreq = CentreFreq + (e.PeakIndex - kCentreIndex + e.Offset) * SampleRate / kBins;
  e.PeakLevel = level * kDecibelsPerBel - HannScalloping(e.Offset);
  e.NoiseLevel =
      NoiseFloor(levels, e.PeakIndex, e.Offset, e.PeakLevel / kDecibelsPerBel) * kDecibelsPerBel;
  e.Snr = e.PeakLevel - e.NoiseLevel;
  return e;
}

}  // namespace

PeakSearch StrongestDisplayed(const BinLevels& levels, int first, int last) {
  first = std::max(first, 0);
  last = std::min(last, kDisplayBins - 1);
  PeakSearch search;
  const double* power = levels.Power();
  if (!power) {
    for (int d = first; d <= last; ++d) search.Step(levels[DisplayBin(d)], d);
    return search;
  }
  // The strongest power is at the strongest level; an earlier bin may share that level with a
  // power a rounding below, and the search takes the earliest.
  // Display indices below the centre's 102 show FFT bins d + 154, the others d - 102: two
  // runs of adjacent bins. Four maxima side by side, so that no comparison waits for another.
  const auto runs = [first, last, power](auto&& each) {
    const int split = std::clamp(kCentreIndex, first, last + 1);
    each(power + first + (kBins - kCentreIndex), split - first);
    each(power + std::max(first, kCentreIndex) - kCentreIndex, last + 1 - std::max(split, first));
  };
  // (A NaN is never the most: the comparisons leave it out.)
  double most = 0.0;
  runs([&most](const double* p, int n) {
    int i = 0;
    double m = most;
#ifdef __SSE2__
    // Four maxima side by side, so that no comparison waits for another.
    __m128d a0 = _mm_set1_pd(m), a1 = a0, a2 = a0, a3 = a0;
    for (; i + 8 <= n; i += 8) {
      a0 = _mm_max_pd(_mm_loadu_pd(p + i), a0);  // p > a ? p : a
      a1 = _mm_max_pd(_mm_loadu_pd(p + i + 2), a1);
      a2 = _mm_max_pd(_mm_loadu_pd(p + i + 4), a2);
      a3 = _mm_max_pd(_mm_loadu_pd(p + i + 6), a3);
    }
    alignas(16) std::array<double, 2> lanes;
    _mm_store_pd(lanes.data(), _mm_max_pd(_mm_max_pd(a0, a1), _mm_max_pd(a2, a3)));
    for (const double l : lanes) m = l > m ? l : m;
#endif
    for (; i < n; ++i) m = p[i] > m ? p[i] : m;
    most = m;
  });
  // The earliest bin at the strongest level; its power is within a rounding of the most.
  const double near = most * (1.0 - kPowerMargin);
  const double level = LogPower(most);
  // The candidates are the few bins within a rounding of the most: found two at a time.
  int strongest = -1;
  const auto look = [&](int from, int to, int toBin) {  // display indices [from, to)
    if (strongest >= 0) return;
    const double* p = power + from + toBin;
    const int n = to - from;
    // (The strongest bin itself is at that level without taking its log again.)
    const auto atLevel = [&](int i) { return p[i] == most || levels[from + i + toBin] == level; };
    int i = 0;
#ifdef __SSE2__
    const __m128d bound = _mm_set1_pd(near);
    for (; i + 2 <= n; i += 2) {
      const int mask = _mm_movemask_pd(_mm_cmpge_pd(_mm_loadu_pd(p + i), bound));
      if (mask == 0) continue;
      if ((mask & 1) && atLevel(i)) {
        strongest = from + i;
        return;
      }
      if ((mask & 2) && atLevel(i + 1)) {
        strongest = from + i + 1;
        return;
      }
    }
#endif
    for (; i < n; ++i) {
      if (p[i] >= near && atLevel(i)) {
        strongest = from + i;
        return;
      }
    }
  };
  const int split = std::clamp(kCentreIndex, first, last + 1);
  look(first, split, kBins - kCentreIndex);
  look(std::max(split, first), last + 1, -kCentreIndex);
  search.Step(level, strongest >= 0 ? strongest : first);
  return search;
}

PeakEstimate EstimatePeakAt(const BinLevels& levels, int peakIndex, double CentreFreq,
                            double SampleRate) {
  return WindowedAt(levels, peakIndex, CentreFreq, SampleRate, true);
}

PeakEstimate EstimatePeak(const BinLevels& levels, double CentreFreq, double SampleRate) {
  return EstimatePeakAt(levels, StrongestDisplayed(levels).PeakIndex, CentreFreq, SampleRate);
}

namespace {

// The exact fit started at `start` [bin from the centre frequency], with the windowed
// fit's floor at display index `peakIndex`; the windowed fit there when it cannot be had.
PeakEstimate ExactFit(const BinLevels& levels, const SampleBlock& block,
                      int peakIndex, std::optional<double> start, double CentreFreq,
                      double SampleRate) {
  const PeakEstimate quick = WindowedAt(levels, peakIndex, CentreFreq, SampleRate, false);
  if (quick.PeakLevel <= kFloorLevel * kDecibelsPerBel) return quick;
  auto windowed = [&] { return WindowedAt(levels, peakIndex, CentreFreq, SampleRate, true); };
  if (LeakageBias(levels, quick, quick.NoiseLevel / kDecibelsPerBel) > kLeakageBiasLimit)
    return windowed();
  std::optional<double> peakPower;
  const std::optional<double> f =
      ExactMaximum(block, start.value_or(quick.PeakIndex - kCentreIndex + quick.Offset), peakPower);
  if (!f) return windowed();
  PeakEstimate e = quick;
  e.Exact = true;
  e.PeakIndex = std::clamp(static_cast<int>(std::lround(*f)) + kCentreIndex, 0, kDisplayBins - 1);
  e.Offset = *f - (e.PeakIndex - kCentreIndex);
  e.PeakFreq = CentreFreq + *f * SampleRate / kBins;
  // The unwindowed sum of an on-bin tone is twice the windowed one (Σw = N/2).
  double power = 0.0;
  if (peakPower) {
    power = *peakPower;
  } else {
    SlopeAt at;
    SlopesAt(block, &*f, 1, &at);
    power = std::norm(at.a);
  }
  power /= 4.0;
  e.PeakLevel = LogPower(power) * kDecibelsPerBel;
  e.Snr = e.PeakLevel - e.NoiseLevel;
  return e;
}

}  // namespace

PeakEstimate MeasurePeakAt(const BinLevels& levels, const SampleBlock& block, int peakIndex,
                           double CentreFreq, double SampleRate) {
  return ExactFit(levels, block, peakIndex, std::nullopt, CentreFreq, SampleRate);
}

PeakEstimate MeasurePeakFrom(const BinLevels& levels, const SampleBlock& block,
                             double startFreq, double CentreFreq, double SampleRate) {
  const double start = (startFreq - CentreFreq) * kBins / SampleRate;
  // A start off the display (or no number at all) is no carrier to follow.
  if (!(std::abs(start) <= kCentreIndex))
    return MeasurePeak(levels, block, CentreFreq, SampleRate);
  const int index = static_cast<int>(std::lround(start)) + kCentreIndex;
  return ExactFit(levels, block, index, start, CentreFreq, SampleRate);
}

PeakEstimate MeasurePeak(const BinLevels& levels, const SampleBlock& block, double CentreFreq,
                         double SampleRate) {
  return MeasurePeakAt(levels, block, StrongestDisplayed(levels).PeakIndex, CentreFreq,
                       SampleRate);
}

bool detail::UnwindowedSumsAt(const SampleBlock& block, std::span<const double> f,
                              std::span<UnwindowedSums> out, SumsBuild build) {
  if (f.empty() || out.size() != f.size()) return f.empty() && out.empty();
  return SlopesBy(build, block, f.data(), static_cast<int>(f.size()), out.data());
}

}  // namespace analysis
