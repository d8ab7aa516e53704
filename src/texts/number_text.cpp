#include "number_text.h"

#include <array>
#include <charconv>
#include <cmath>
#include <system_error>

namespace texts {
namespace {

std::string NonFinite(double v) {
  if (std::isnan(v)) return "NAN";
  return v < 0 ? "-INF" : "INF";
}

// A double's exact value lies halfway between two hundredths exactly when 8v is an odd integer:
// v·100 = n + 1/2 forces v = a/8 with a odd, since 100 = 4·25.
bool IsHundredthTie(double magnitude) {
  const double eighths = magnitude * 8.0;  // exact: scaling by a power of two
  return eighths == std::trunc(eighths) && std::fmod(eighths, 2.0) == 1.0;
}

// Adds one unit in the last place of a decimal text of digits and one point.
void IncrementLastDigit(std::string& digits) {
  for (auto i = digits.size(); i-- > 0;) {
    if (digits[i] == '.') continue;
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

}  // namespace

std::string GeneralForm(double v) {
  if (!std::isfinite(v)) return NonFinite(v);
  if (v == 0.0) return "0";
  std::array<char, 64> buf{};
  const auto res =
      std::to_chars(buf.data(), buf.data() + buf.size(), v, std::chars_format::general, 15);
  return std::string(buf.data(), res.ptr);
}

std::string FixedForm(double v) {
  if (!std::isfinite(v)) return NonFinite(v);
  const double magnitude = std::fabs(v);
  // A double has at most 309 integer digits; the fraction part here is 2 or 3 digits.
  std::array<char, 330> buf{};
  std::string text;
  if (IsHundredthTie(magnitude)) {
    // Three decimals hold the tie exactly ("1003.125"): drop the 5 and round the rest up.
    const auto res =
        std::to_chars(buf.data(), buf.data() + buf.size(), magnitude, std::chars_format::fixed, 3);
    text.assign(buf.data(), res.ptr - 1);
    IncrementLastDigit(text);
  } else {
    // Not a tie: correct rounding of the exact value is what is wanted.
    const auto res =
        std::to_chars(buf.data(), buf.data() + buf.size(), magnitude, std::chars_format::fixed, 2);
    text.assign(buf.data(), res.ptr);
  }
  if (v < 0 && text.find_first_not_of("0.") != std::string::npos) text.insert(0, 1, '-');
  return text;
}

std::optional<double> ParseDecimal(std::string_view text) {
  std::size_t i = 0;
  while (i < text.size() && text[i] == ' ') ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  const std::size_t numberStart = i;
  auto isDigit = [&](std::size_t k) { return k < text.size() && text[k] >= '0' && text[k] <= '9'; };
  std::size_t mantissaDigits = 0;
  while (isDigit(i)) ++i, ++mantissaDigits;
  if (i < text.size() && text[i] == '.') {
    ++i;
    while (isDigit(i)) ++i, ++mantissaDigits;
  }
  if (mantissaDigits == 0) return std::nullopt;
  if (i < text.size() && (text[i] == 'e' || text[i] == 'E')) {
    ++i;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) ++i;
    if (!isDigit(i)) return std::nullopt;
    while (isDigit(i)) ++i;
  }
  if (i != text.size()) return std::nullopt;

  double value = 0.0;
  const char* first = text.data() + numberStart;
  const char* last = text.data() + text.size();
  const auto res = std::from_chars(first, last, value, std::chars_format::general);
  if (res.ec != std::errc() || res.ptr != last) return std::nullopt;
  return negative ? -value : value;
}

std::string ShownWidthText(double sampleRate) {
  constexpr double kShownWidthFactor = 0.8;
  return GeneralForm(kShownWidthFactor * sampleRate);
}

}  // namespace texts
