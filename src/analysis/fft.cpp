#include "fft.h"

#include <cmath>
#include <stdexcept>
#include <utility>

namespace analysis {

FftTables::FftTables() {
  FillTables(*this);
}

void FillTables(FftTables& tables) {
  for (int i = 0; i < kBins; ++i) {
    const double angle = i * kTwoPi / 256.0;
    tables.SinTable[i] = std::sin(angle);
    tables.CosTable[i] = std::cos(angle);
    tables.Reversed[i] =
        static_cast<std::uint8_t>(BitReverse(static_cast<std::int16_t>(i), kBinBits));
  }
  for (int g = 0; g < kBins / 2; ++g)
    tables.GroupTwiddle[g] =
        static_cast<std::uint8_t>(BitReverse(static_cast<std::int16_t>(2 * g), kBinBits));
}

std::int16_t BitReverse(std::int16_t x, std::int16_t Bits) {
  int r = 0;
  int a = x;
  for (int i = 0; i < Bits; ++i) {
    r = 2 * r + a % 2;
    a /= 2;
  }
  return static_cast<std::int16_t>(r);
}

namespace {

// One butterfly group: lo[i] and hi[i] = lo[i + H], all with the twiddle (c, s).
inline void Butterflies(double* __restrict reLo, double* __restrict imLo, double* __restrict reHi,
                        double* __restrict imHi, int H, double c, double s) {
  for (int i = 0; i < H; ++i) {
    const double tr = reHi[i] * c + imHi[i] * s;
    const double ti = imHi[i] * c - reHi[i] * s;
    reHi[i] = reLo[i] - tr;
    imHi[i] = imLo[i] - ti;
    reLo[i] = reLo[i] + tr;
    imLo[i] = imLo[i] + ti;
  }
}

// The full 256-point transform: within a group j div Step = 2g, so the twiddle is per group.
void Fft256(TBinArray& Re, TBinArray& Im, const FftTables& tables, const YieldHook& yield) {
  double* re = Re.data();
  double* im = Im.data();
  int H = kBins / 2;
  for (int stage = 1; stage <= kBinBits; ++stage) {
    if (yield) yield();
    const int groups = kBins / (2 * H);
    for (int g = 0; g < groups; ++g) {
      const int t = tables.GroupTwiddle[g];
      const int j = g * 2 * H;
      Butterflies(re + j, im + j, re + j + H, im + j + H, H, tables.CosTable[t],
                  tables.SinTable[t]);
    }
    H /= 2;
  }
  for (int j = 0; j < kBins; ++j) {
    const int r = tables.Reversed[j];
    if (r > j) {
      std::swap(re[j], re[r]);
      std::swap(im[j], im[r]);
    }
  }
}

// Any other valid size runs the algorithm step by step (a wrong transform, as the tables
// always divide the circle into 256 steps).
void FftGeneral(TBinArray& Re, TBinArray& Im, int N, int M, const FftTables& tables,
                const YieldHook& yield) {
  int H = N / 2;
  int K = M - 1;
  int j = 0;
  for (int stage = 1; stage <= M; ++stage) {
    if (yield) yield();
    const int Step = 1 << K;
    while (j < N) {
      for (int n = 0; n < H; ++n) {
        const int t = BitReverse(static_cast<std::int16_t>(j / Step), static_cast<std::int16_t>(M));
        const double tr = Re[j + H] * tables.CosTable[t] + Im[j + H] * tables.SinTable[t];
        const double ti = Im[j + H] * tables.CosTable[t] - Re[j + H] * tables.SinTable[t];
        Re[j + H] = Re[j] - tr;
        Im[j + H] = Im[j] - ti;
        Re[j] = Re[j] + tr;
        Im[j] = Im[j] + ti;
        ++j;
      }
      j += H;
    }
    j = 0;
    --K;
    H /= 2;
  }
  for (j = 0; j < N; ++j) {
    const int r = BitReverse(static_cast<std::int16_t>(j), static_cast<std::int16_t>(M));
    if (r > j) {
      std::swap(Re[j], Re[r]);
      std::swap(Im[j], Im[r]);
    }
  }
}

}  // namespace

void FFT(TBinArray& Re, TBinArray& Im, std::int16_t N, std::int16_t M, const FftTables& tables,
         const YieldHook& yield) {
  if (M < 1 || M > kBinBits || N != (1 << M))
    throw std::invalid_argument("FFT size must be N = 2^M with 1 <= M <= 8");
  if (&Re == &Im) throw std::invalid_argument("FFT needs two distinct arrays");
  if (N == kBins)
    Fft256(Re, Im, tables, yield);
  else
    FftGeneral(Re, Im, N, M, tables, yield);
}

}  // namespace analysis
