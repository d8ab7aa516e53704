#pragma once
// Blocks of one channel of captured audio, handed from the audio library's thread (one
// producer) to the board (one consumer) without a lock. When the board falls behind, whole
// blocks are dropped and counted; the next block that fits carries the count, so that the
// consumer can put silence of exactly that length where the audio was lost.

#include <algorithm>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace board {

struct AudioBlock {
  std::vector<float> samples;        // samples[0..frames) hold audio
  std::size_t frames = 0;
  std::int64_t droppedBefore = 0;    // frames lost just before this block
  bool overflowBefore = false;       // the audio library reported lost input before it
  double lostBefore = 0;             // [s] how much it lost, as far as it can tell
  std::int64_t wallTime = 0;         // [µs since the epoch, UTC] when the block came in
  std::int64_t arrival = 0;          // [µs, steady clock] when the block came in
  double adcTime = -1;               // [s, the stream's clock] when its first frame was sampled
  std::uint64_t stream = 0;          // which stream it came from: a new one after each Restart
};

class AudioBlockRing {
 public:
  AudioBlockRing(std::size_t blocks, std::size_t framesPerBlock)
      : slots_(blocks + 1), framesPerBlock_(framesPerBlock) {
    for (auto& s : slots_) s.samples.resize(framesPerBlock);
  }
  AudioBlockRing(const AudioBlockRing&) = delete;
  AudioBlockRing& operator=(const AudioBlockRing&) = delete;

  std::size_t framesPerBlock() const { return framesPerBlock_; }

  // Producer: the slot to fill, or nullptr when the ring is full (then call Drop).
  AudioBlock* BeginWrite() {
    const std::size_t w = write_.load(std::memory_order_relaxed);
    const std::size_t next = (w + 1) % slots_.size();
    if (next == read_.load(std::memory_order_acquire)) return nullptr;
    AudioBlock& slot = slots_[w];
    slot.droppedBefore = pendingDrop_;
    slot.overflowBefore = pendingOverflow_;
    slot.lostBefore = pendingLost_;
    return &slot;
  }
  void EndWrite() {
    pendingDrop_ = 0;
    pendingOverflow_ = false;
    pendingLost_ = 0;
    write_.store((write_.load(std::memory_order_relaxed) + 1) % slots_.size(),
                 std::memory_order_release);
  }
  void Drop(std::size_t frames) { pendingDrop_ += static_cast<std::int64_t>(frames); }

  // Producer: a callback's frames, sampled from adcTime [s] at rate [samples/s]. When the
  // audio library says input was lost before them, the jump in the sampling time is how much.
  // wallTime, arrival: when they came in [µs, UTC and steady clock].
  void Take(const float* interleaved, std::size_t frames, int channels, int channel,
            double adcTime, double rate, bool overflow, std::int64_t wallTime,
            std::int64_t arrival) {
    if (overflow) NoteOverflow(expectedAdc_ >= 0 ? std::max(0.0, adcTime - expectedAdc_) : 0.0);
    expectedAdc_ = adcTime + static_cast<double>(frames) / rate;
    Write(interleaved, frames, channels, channel, wallTime, adcTime, rate, arrival);
  }
  // A new stream: its sampling times start afresh.
  void Restart() {
    expectedAdc_ = -1;
    ++stream_;
  }

  // Producer: one channel (0-based) of interleaved frames (nullptr: silence), in blocks.
  // adcTime, rate: when the first frame was sampled [s] and the frames' rate, when known.
  void Write(const float* interleaved, std::size_t frames, int channels, int channel,
             std::int64_t wallTime, double adcTime = -1, double rate = 0,
             std::int64_t arrival = 0) {
    const auto stride = static_cast<std::size_t>(channels);
    const auto offset = static_cast<std::size_t>(channel);
    for (std::size_t done = 0; done < frames;) {
      const std::size_t part = std::min(frames - done, framesPerBlock_);
      if (AudioBlock* block = BeginWrite()) {
        for (std::size_t i = 0; i < part; ++i) {
          block->samples[i] = interleaved ? interleaved[(done + i) * stride + offset] : 0.0f;
        }
        block->frames = part;
        block->wallTime = wallTime;
        block->arrival = arrival;
        block->stream = stream_;
        block->adcTime = adcTime >= 0 && rate > 0 ? adcTime + static_cast<double>(done) / rate : -1;
        EndWrite();
      } else {
        Drop(part);
      }
      done += part;
    }
  }
  void NoteOverflow(double lost) {
    pendingOverflow_ = true;
    pendingLost_ += lost;
  }

  // Consumer: the oldest block, or nullptr when none waits; EndRead frees it.
  const AudioBlock* BeginRead() const {
    const std::size_t r = read_.load(std::memory_order_relaxed);
    if (r == write_.load(std::memory_order_acquire)) return nullptr;
    return &slots_[r];
  }
  void EndRead() {
    read_.store((read_.load(std::memory_order_relaxed) + 1) % slots_.size(),
                std::memory_order_release);
  }

 private:
  std::vector<AudioBlock> slots_;  // one stays empty, to tell full from empty
  std::size_t framesPerBlock_;
  std::atomic<std::size_t> write_{0};
  std::atomic<std::size_t> read_{0};
  // Producer only: what was lost since the last block written.
  std::int64_t pendingDrop_ = 0;
  bool pendingOverflow_ = false;
  double pendingLost_ = 0;  // [s]
  double expectedAdc_ = -1;  // [s] when the next frames should have been sampled
  std::uint64_t stream_ = 0;
};

}  // namespace board
