#pragma once
// The captions of the tuning rows, as pure functions of the values they show.

#include <cstdint>
#include <string>

namespace controls {

std::string ScanWidthText(double SampleRate);            // "Scan Width 80 Hz"
std::string DisplayGainText(double DisplayGain);         // "Display Gain -60 dB"
std::string SampleIntervalText(std::uint16_t interval);  // "Sample Interval 5.46 mins"

}  // namespace controls
