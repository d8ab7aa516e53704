#pragma once
// The 256-point complex FFT of every tick: radix 2, decimation in time, in place on separate
// real and imaginary arrays, with twiddles read from tables filled once at start-up.

#include <array>
#include <cstdint>
#include <functional>
#include <utility>

namespace analysis {

inline constexpr int kBins = 256;
inline constexpr int kBinBits = 8;
// The 2π of the tables and of the window: the extended constant, as a double.
inline constexpr double kTwoPi = 6.283185307179586;

using TBinArray = std::array<double, kBins>;
// Called at the start of each FFT stage: the program dispatches pending events there.
using YieldHook = std::function<void()>;

struct FftTables {
  FftTables();

  TBinArray SinTable{};  // sin(2π·i/256)
  TBinArray CosTable{};  // cos(2π·i/256)
  // Twiddle index of butterfly group g in every stage of the 256-point transform:
  // BitReverse(2g, 8). Derived from the algorithm, so it changes no arithmetic.
  std::array<std::uint8_t, kBins / 2> GroupTwiddle{};
  // The pairs (j, BitReverse(j, 8)) with j below its partner, exchanged by the unscramble.
  static constexpr std::size_t kSwapCount = 120;
  std::array<std::pair<std::uint8_t, std::uint8_t>, kSwapCount> Swaps{};
};

// Fills SinTable and CosTable (and the index tables) in one loop over i = 0..255.
void FillTables(FftTables& tables);

// The low Bits bits of x in reverse order, for x >= 0.
std::int16_t BitReverse(std::int16_t x, std::int16_t Bits);

// Forward transform, no scaling: X[k] = Σ x[n]·e^(−2πi·nk/256). N = 256 and M = 8, the one
// size the tables serve; any other is refused with std::invalid_argument.
void FFT(TBinArray& Re, TBinArray& Im, std::int16_t N, std::int16_t M, const FftTables& tables,
         const YieldHook& yield = {});

}  // namespace analysis
