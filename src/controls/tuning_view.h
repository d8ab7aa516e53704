#pragma once
// Where the tuning's captions are shown: each setter hands its new caption to this.

#include <string>

namespace controls {

class TuningView {
 public:
  virtual ~TuningView() = default;
  virtual void ShowCentreFreq(const std::string& text) = 0;      // "1000.00"
  virtual void ShowSampleInterval(const std::string& text) = 0;  // "Sample Interval 1.28 secs"
  virtual void ShowScanWidth(const std::string& text) = 0;       // "Scan Width 80 Hz"
  virtual void ShowDisplayGain(const std::string& text) = 0;     // "Display Gain 0 dB"
};

}  // namespace controls
