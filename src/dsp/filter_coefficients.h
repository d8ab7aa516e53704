#pragma once
// Taps of the board's decimation filters, designed by filter_design.py (beside this file),
// which also says what each stage must pass and reject.

#include <array>

namespace board {

// Lowpass decimating by kFirstStageDecimation: 8000 -> 1600 samples/s; unity gain at DC.
extern const std::array<double, 26> kFirstStageTaps;
constexpr int kFirstStageDecimation = 5;
// Halfband used for every factor of two but the last; passband 0.1, stopband 0.4 of its rate.
extern const std::array<double, 19> kHalfbandATaps;
// Halfband of the last factor of two; passband 0.2, stopband 0.3 of its input rate.
extern const std::array<double, 67> kHalfbandBTaps;

}  // namespace board
