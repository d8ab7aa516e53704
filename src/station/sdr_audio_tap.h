#pragma once
// A receiver's channels for the station's Digital RF days: the blocks every channel's front
// end produced together, on the receiver's thread, with the silence that stood for a gap
// before them. The first block's time is the station's UTC; after it the samples are counted,
// silence moving the index on without rows (a gap in the dataset, never zeros), for as long
// as the count stays within 50 ms of UTC; beyond that it is set again.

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
  std::vector<std::vector<float>> blocks_;
};

}  // namespace station
