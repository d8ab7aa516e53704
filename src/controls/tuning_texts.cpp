/*
 * Turns the tuning values into the captions their rows show, with the number formatting left to
 * the texts helpers.
 */
#include "tuning_texts.h"

#include "number_text.h"

namespace controls {

std::string ScanWidthText(double SampleRate) {
  return "Scan Width " + texts::ShownWidthText(SampleRate) + " Hz";
}

std::string DisplayGainText(double DisplayGain) {
  return "Display Gain " + texts::GeneralForm(10.0 * DisplayGain) + " dB";
}

std::string SampleIntervalText(std::uint16_t interval) {
  constexpr double kTickSeconds = 1.28;  // one tick as the label counts it [s]
  const std::string prefix = "Sample Interval ";
  // The unit follows the tick count: 256 ticks are 327.68 s, shown as 5.46 mins.
  if (interval < 64) return prefix + texts::GeneralForm(interval * kTickSeconds) + " secs";
  if (interval <= 2048) return prefix + texts::FixedForm(interval * kTickSeconds / 60.0) + " mins";
  return prefix + texts::FixedForm(interval * kTickSeconds / 3600.0) + " hrs";
}

}  // namespace controls
