/*
 * Turns option words into range-checked values in the units the rest of the program uses. Each
 * reader goes through Decimal, the whole-number ones by way of WholeNumber, then applies its own
 * range or step test. On refusal it returns nothing and sets `why`; on success `why` is left
 * untouched.
 */
#include "option_values.h"

#include <cmath>

#include "number_text.h"

namespace options {

std::optional<double> Decimal(std::string_view text) {
  // The frequency box's grammar without its leading blanks; from_chars reads it in the
  // "C" locale, whatever LC_NUMERIC the program (or Qt) has set.
  if (text.empty() || text.front() == ' ') return std::nullopt;
  const auto value = texts::ParseDecimal(text);
  // Infinities and NaN stop here, so the range tests and casts of the callers see finite values
  // only.
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

std::optional<long> WholeNumber(std::string_view text) {
  const auto value = Decimal(text);
  // The 1e9 bound keeps the cast below within even a 32-bit long.
  if (!value || *value != std::floor(*value) || std::fabs(*value) > 1e9) return std::nullopt;
  return static_cast<long>(*value);
}

std::optional<double> CentreFreq(std::string_view text, std::string& why) {
  const auto f = Decimal(text);
  if (!f) {
    why = "needs a number";
    return std::nullopt;
  }
  if (*f < 0.0 || *f > kMaxCentreFreq) {
    why = "must be 0..4000 (Hz)";
    return std::nullopt;
  }
  return f;
}

std::optional<std::uint8_t> ScanWidthCode(std::string_view text, std::string& why) {
  const auto hz = Decimal(text);
  for (int code = 0; hz && code < kScanWidthCodes; ++code)
    if (*hz == 80.0 / (1 << code)) return static_cast<std::uint8_t>(code);
  why = "must be 80, 40, 20, 10, 5 or 2.5 (Hz)";
  return std::nullopt;
}

std::optional<int> DisplayGain(std::string_view text, std::string& why) {
  const auto db = Decimal(text);
  if (!db) {
    why = "needs a number";
    return std::nullopt;
  }
  // fmod keeps the sign, so -25 leaves -5 and is refused, while -30 passes and returns -3.
  if (*db < kMinDisplayGainDb || *db > kMaxDisplayGainDb ||
      std::fmod(*db, kDisplayGainStepDb) != 0.0) {
    why = "must be -60..90 in steps of 10 (dB)";
    return std::nullopt;
  }
  return static_cast<int>(*db / kDisplayGainStepDb);
}

std::optional<std::uint16_t> SampleInterval(std::string_view text, std::string& why) {
  const auto n = WholeNumber(text);
  // A power of two shares no bit with its predecessor: 8 & 7 is 0, but 6 & 5 is 4.
  if (!n || *n < 1 || *n > kMaxSampleInterval || (*n & (*n - 1)) != 0) {
    why = "must be a power of two from 1 to 32768 (ticks of 1.25 s per column)";
    return std::nullopt;
  }
  return static_cast<std::uint16_t>(*n);
}

std::optional<std::uint8_t> InputGain(std::string_view text, std::string& why) {
  const auto g = WholeNumber(text);
  if (!g || *g < 0 || *g > kMaxInputGain) {
    why = "must be 0..15 (steps of 1.5 dB)";
    return std::nullopt;
  }
  return static_cast<std::uint8_t>(*g);
}

std::string ScanWidthText(std::uint8_t code) {
  return code < kScanWidthCodes ? texts::GeneralForm(80.0 / (1 << code)) : "?";
}

}  // namespace options
