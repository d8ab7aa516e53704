#pragma once
// The instrument's values as every subcommand takes them from words (the command line, an
// ini file): each range is defined here once, and numbers are read with a point as the
// decimal separator whatever the locale says. Each returns the value, or nothing with `why`
// set ("needs a number", "must be 0..4000 (Hz)"), which the caller puts after the option's
// name.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace options {

inline constexpr double kMaxCentreFreq = 4000.0;  // [Hz]
inline constexpr int kScanWidthCodes = 6;         // 80 Hz .. 2.5 Hz
inline constexpr int kMinDisplayGainDb = -60;
inline constexpr int kMaxDisplayGainDb = 90;
inline constexpr int kDisplayGainStepDb = 10;
inline constexpr int kMaxSampleInterval = 32768;  // [ticks per column]
inline constexpr int kMaxInputGain = 15;          // [1.5 dB]

// A decimal number ("1000.5", "-30", "2.5e1"); no blanks, nothing after it.
std::optional<double> Decimal(std::string_view text);
// A decimal number whose value is whole ("8", "8.0"), within ±1e9.
std::optional<long> WholeNumber(std::string_view text);

// [Hz] 0..4000.
std::optional<double> CentreFreq(std::string_view text, std::string& why);
// The scan width in Hz as the window shows it (80 / 2^code): the code 0..5.
std::optional<std::uint8_t> ScanWidthCode(std::string_view text, std::string& why);
// [dB] -60..90 in steps of 10, given in dB: the display gain in its own unit of 10 dB.
std::optional<int> DisplayGain(std::string_view text, std::string& why);
// [ticks per column] a power of two, 1..32768.
std::optional<std::uint16_t> SampleInterval(std::string_view text, std::string& why);
// [1.5 dB] 0..15.
std::optional<std::uint8_t> InputGain(std::string_view text, std::string& why);

// The scan width's text for a code ("80" .. "2.5").
std::string ScanWidthText(std::uint8_t code);

}  // namespace options
