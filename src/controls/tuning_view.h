#pragma once
// What the window shows of the tuning settings: each setter updates its caption through this.

#include <string>

namespace controls {

class TuningView {
 public:
  virtual ~TuningView() = default;
  virtual void SetCfreqText(const std::string& text) = 0;  // CfreqEdit
  virtual void SetLabel1(const std::string& text) = 0;     // sample interval
  virtual void SetLabel3(const std::string& text) = 0;     // scan width
  virtual void SetLabel4(const std::string& text) = 0;     // display gain
};

}  // namespace controls
