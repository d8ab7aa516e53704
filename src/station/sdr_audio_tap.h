#pragma once
// A receiver's channels for the station's Digital RF days: the blocks every channel's front
// end produced together, on the receiver's thread, with the silence that stood for a gap
// before them. The first block's time is the station's UTC; after it the samples are counted,
// silence moving the index on without rows (a gap in the dataset, never zeros), for as long
// as the count stays within 50 ms of UTC. A count ahead of the clock is set again at once; a
// clock ahead of the count may only mean that the blocks come late (the receiver's thread
// held up, then taking them in a burst), so the count is moved on only when every block for
// 10 s has said so, and by the least that any of them said. (A receiver starved of CPU for a
// few seconds is late for that long without having lost a sample; a
// device's clock drifts from UTC by far less than 50 ms in 10 s.)

#include <cstdint>
#include <functional>
#include <vector>

#include "digital_rf_recorder.h"

namespace station {

class SdrAudioTap {
 public:
  // utcMicros: the station's UTC [µs since 1970]; called on the receiver's thread.
  SdrAudioTap(DigitalRfRecorder& recorder, std::function<std::int64_t()> utcMicros,
              std::int64_t audioRate = 8000)
      : recorder_(recorder), utcMicros_(std::move(utcMicros)), rate_(audioRate) {}
  void operator()(std::size_t silence, const std::vector<const double*>& channels, std::size_t n);

 private:
  DigitalRfRecorder& recorder_;
  std::function<std::int64_t()> utcMicros_;
  std::int64_t rate_;
  std::int64_t next_ = -1;  // the audio index that continues the last block
  std::int64_t behindFrom_ = -1;  // the audio index since which the clock has been ahead
  std::int64_t leastBehind_ = 0;  // [audio samples] the least it was ahead since
  std::vector<std::vector<float>> blocks_;
};

}  // namespace station
