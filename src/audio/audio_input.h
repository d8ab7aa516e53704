#pragma once
// A sound card input as the audio source sees it: the blocks it delivers and its state.

#include <cstdint>
#include <string>

#include "audio_block_ring.h"
#include "clock.h"

namespace board {

// What the source reads: a capture's blocks and its state (AudioCapture's, or a benchmark's).
class AudioInput {
 public:
  virtual ~AudioInput() = default;
  virtual AudioBlockRing& ring() = 0;
  virtual const std::string& deviceName() const = 0;
  virtual double rate() const = 0;  // [samples/s]
  // A count that moves at every change between running and gone, so that a consumer sees a
  // loss that came and went between two looks.
  virtual std::uint64_t generation() const = 0;
  virtual bool running() const = 0;
  // When the device went away: how long no audio had come by then [µs].
  virtual platform::Micros silentBeforeLoss() const = 0;
};

}  // namespace board
