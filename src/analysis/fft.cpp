#include "fft.h"

#include <cmath>
#include <cstring>
#include <stdexcept>
#include <utility>

namespace analysis {

FftTables::FftTables() {
  FillTables(*this);
}

void FillTables(FftTables& tables) {
  std::size_t swaps = 0;
  for (int i = 0; i < kBins; ++i) {
    const double angle = i * kTwoPi / 256.0;
    tables.SinTable[i] = std::sin(angle);
    tables.CosTable[i] = std::cos(angle);
    const int r = BitReverse(static_cast<std::int16_t>(i), kBinBits);
    if (r > i) tables.Swaps[swaps++] = {static_cast<std::uint8_t>(i), static_cast<std::uint8_t>(r)};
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

// One butterfly: X[lo] and X[hi] with the twiddle (c, s), in the algorithm's order.
inline void Butterfly(double& reLo, double& imLo, double& reHi, double& imHi, double c, double s) {
  const double tr = reHi * c + imHi * s;
  const double ti = imHi * c - reHi * s;
  reHi = reLo - tr;
  imHi = imLo - ti;
  reLo = reLo + tr;
  imLo = imLo + ti;
}

// Two doubles side by side: each lane does the same IEEE operations as the scalar code.
typedef double Pair __attribute__((vector_size(16)));

inline Pair LoadPair(const double* p) {
  Pair v;
  std::memcpy(&v, p, sizeof v);
  return v;
}

inline void StorePair(double* p, Pair v) {
  std::memcpy(p, &v, sizeof v);
}

// One butterfly group of an even span H: lo[i] and hi[i] = lo[i + H], all with one twiddle,
// two butterflies at a time.
inline void Butterflies(double* reLo, double* imLo, double* reHi, double* imHi, int H, double c,
                        double s) {
  for (int i = 0; i < H; i += 2) {
    const Pair xr = LoadPair(reHi + i);
    const Pair xi = LoadPair(imHi + i);
    const Pair lr = LoadPair(reLo + i);
    const Pair li = LoadPair(imLo + i);
    const Pair tr = xr * c + xi * s;
    const Pair ti = xi * c - xr * s;
    StorePair(reHi + i, lr - tr);
    StorePair(imHi + i, li - ti);
    StorePair(reLo + i, lr + tr);
    StorePair(imLo + i, li + ti);
  }
}

// The full 256-point transform: within a group j div Step = 2g, so the twiddle is per group.
void Fft256(TBinArray& Re, TBinArray& Im, const FftTables& tables, const YieldHook& yield) {
  double* re = Re.data();
  double* im = Im.data();
  for (int H = kBins / 2; H >= 1; H /= 2) {
    if (yield) yield();
    const int groups = kBins / (2 * H);
    if (H == 1) {
      // The last stage pairs neighbours: one butterfly per group.
      for (int g = 0; g < groups; ++g) {
        const int t = tables.GroupTwiddle[g];
        Butterfly(re[2 * g], im[2 * g], re[2 * g + 1], im[2 * g + 1], tables.CosTable[t],
                  tables.SinTable[t]);
      }
      continue;
    }
    for (int g = 0; g < groups; ++g) {
      const int t = tables.GroupTwiddle[g];
      const int j = g * 2 * H;
      Butterflies(re + j, im + j, re + j + H, im + j + H, H, tables.CosTable[t],
                  tables.SinTable[t]);
    }
  }
  for (const auto& [j, r] : tables.Swaps) {
    std::swap(re[j], re[r]);
    std::swap(im[j], im[r]);
  }
}

}  // namespace

void FFT(TBinArray& Re, TBinArray& Im, std::int16_t N, std::int16_t M, const FftTables& tables,
         const YieldHook& yield) {
  // The tables divide the circle into 256 steps: no other size would be a transform.
  if (N != kBins || M != kBinBits) throw std::invalid_argument("FFT size must be N = 256, M = 8");
  if (&Re == &Im) throw std::invalid_argument("FFT needs two distinct arrays");
  Fft256(Re, Im, tables, yield);
}

}  // namespace analysis
