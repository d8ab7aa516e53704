#pragma once
// The centred view of 205 bins that the trace, the dopplergram and the cursor share: display
// index d shows FFT bin (d + 154) mod 256, d = 102 being the centre frequency.

#include <cstdint>
#include <stdexcept>

namespace analysis {

inline constexpr int kDisplayBins = 205;
inline constexpr int kCentreIndex = 102;
inline constexpr double kFloorLevel = -999.0;  // [B] log power of a bin without power

// (a + 128) mod 256; a sum above 65535 would be an overflow.
inline std::uint16_t FftShift(std::uint16_t a) {
  if (a > 65535 - 128) throw std::overflow_error("FftShift argument too large");
  return static_cast<std::uint16_t>((a + 128) % 256);
}

// FFT bin shown at display index d (0..204).
inline int DisplayBin(int d) {
  return FftShift(static_cast<std::uint16_t>(d + 26));
}

// Frequency of display index d [Hz].
inline double DisplayFrequency(int d, double CentreFreq, double SampleRate) {
  return CentreFreq + (d - kCentreIndex) * SampleRate / 256.0;
}

}  // namespace analysis
