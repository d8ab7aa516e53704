#pragma once
// The two number forms of the window's texts, with a point as the decimal separator whatever
// the locale, and the decimal grammar of a typed frequency.

#include <optional>
#include <string>
#include <string_view>

namespace texts {

// Shortest form: at most 15 significant digits, trailing zeros and point dropped ("80", "2.5").
std::string GeneralForm(double v);

// Exactly two decimals; an exact half of a hundredth goes away from zero ("1003.13").
std::string FixedForm(double v);

// Blanks, optional sign, digits with optional point and fraction, optional exponent, nothing
// after. Returns no value for any other text, the empty one included, or one out of range.
std::optional<double> ParseDecimal(std::string_view text);

// The scan width shown for a sample rate [complex samples/s]: 0.8 of it (the 205 of the 256
// bins that are displayed, as the captions round it), in general form. The caption and the
// saved dopplergram's title line both write it.
std::string ShownWidthText(double sampleRate);

}  // namespace texts
