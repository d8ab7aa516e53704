#include "filter_delay.h"

#include "filter_coefficients.h"
#include "front_end.h"

namespace board {

double FilterDelay(int code) {
  double rate = kInputRate;
  double delay = (kFirstStageTaps.size() - 1) / 2.0 / rate;
  rate /= kFirstStageDecimation;
  // 1600 samples/s down to 100 / 2^code: 4 + code halvings, the last by the sharper halfband.
  const int halvings = 4 + code;
  for (int h = 0; h < halvings - 1; ++h) {
    delay += (kHalfbandATaps.size() - 1) / 2.0 / rate;
    rate /= 2.0;
  }
  return delay + (kHalfbandBTaps.size() - 1) / 2.0 / rate;
}

double OutputDelay(int code) {
  return FilterDelay(code) + 1.0 / kInputRate;
}

double FilterSpan(int code) {
  return 2.0 * FilterDelay(code);
}

}  // namespace board
