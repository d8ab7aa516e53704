#pragma once
// Taps of the sound-file converter's fixed stages, designed by resampler_design.py (beside
// this file), which also says what each stage must pass and reject and checks the chain.

#include <array>

namespace board {

// Halfband decimating by 2 while the rate is 32000 samples/s or more: passes 0..4000 Hz,
// rejects what would fold onto it (105 dB at 32000 samples/s, more above).
extern const std::array<float, 27> kHalvingTaps;
// Lowpass decimating 16000 -> 8000 samples/s: passes 0..3600 Hz, rejects 4000..8000 Hz.
extern const std::array<float, 209> kFinalTaps;

}  // namespace board
