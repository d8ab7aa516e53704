#pragma once
// The command bytes the running DSP program takes: a kind in the top two bits, a 6-bit
// value in the low six. The frequency goes as four groups of a 24-bit phase step.

#include <array>
#include <cstdint>

namespace dsplink {

constexpr double kOscillatorRate = 8000.0;  // [samples/s] of the board's oscillator
constexpr std::uint16_t kStreamRate = 19200;  // [bit/s] of the running board's stream
constexpr int kMaxScanWidthCode = 5;          // codes 0..5: 100 / 2^k complex samples/s
constexpr int kMaxInputGain = 15;             // steps 0..15 of 1.5 dB
constexpr double kPhaseSteps = 16777216.0;  // 2^24 phase units per cycle

// The phase step per sample for f [Hz]: f / 8000 * 2^24, rounded half to even.
std::int32_t PhaseIncrement(double f);
// The frequency [Hz] the board's oscillator runs at when tuned to f (0 < f < 4000): f on the
// grid of 8000 / 2^24 Hz (0.48 mHz) its phase step allows. A measured offset is taken from it.
double TunedFrequency(double f);
// Four bytes, most significant group first; only the last carries the 0x40 marker.
std::array<std::uint8_t, 4> FrequencyCommand(double f);
// 0x80 + the scan-width code (0..5 are used; the value field holds 0..63).
std::uint8_t ScanWidthCommand(int code);
// 0xC0 + the input gain (0..15 are used; the value field holds 0..63).
std::uint8_t InputGainCommand(int gain);

}  // namespace dsplink
