#pragma once
// The strongest displayed bin of a spectrum and its readout texts.

#include <cstdint>
#include <string>

#include "display_index.h"

namespace analysis {

struct PeakSearch {
  // Strictly greater wins: the lowest display index among equal maxima, never a floor bin.
  void Step(double v, int d) {
    if (v > PeakLevel) {
      PeakLevel = v;
      PeakIndex = static_cast<std::int16_t>(d);
    }
  }

  double PeakLevel = kFloorLevel;  // [B]
  std::int16_t PeakIndex = 0;      // display index
};

struct PeakReadout {
  double PeakLevel = kFloorLevel;  // [B]
  std::int16_t PeakIndex = 0;      // display index
  double PeakFreq = 0.0;           // [Hz]
  std::string LevelText;           // LevelLabel, "-73.11 dB"
  std::string FreqText;            // PkFreqLbl, "1001.95 Hz"
};

// The readout of a finished search, at the tuning of the moment.
PeakReadout MakePeakReadout(const PeakSearch& search, double CentreFreq, double SampleRate);

}  // namespace analysis
