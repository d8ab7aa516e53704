#pragma once
// A sound card input through PortAudio: one channel of it, in blocks, into an AudioBlockRing.
// A thread of its own watches the stream; when the device goes away it closes it and tries
// every few seconds to open the same device again, so that the board never waits on it.

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "audio_block_ring.h"
#include "audio_devices.h"
#include "clock.h"

namespace board {

constexpr double kAudioRingSeconds = 4.0;                         // [s] held for a slow board
constexpr platform::Micros kAudioReopenInterval = 3'000'000;      // [µs] between tries
constexpr int kAudioBlocksPerSecond = 100;                        // 10 ms blocks

struct AudioCaptureOptions {
  std::string device;  // as ChooseAudioDevice takes it; empty for the default input
  int channel = 1;     // 1-based
  double ringSeconds = kAudioRingSeconds;                 // [s]
  platform::Micros reopenInterval = kAudioReopenInterval;  // [µs]
};

// The inputs PortAudio sees now, and its default one. False with `error` when PortAudio
// cannot start.
bool ListAudioInputs(std::vector<AudioDevice>& inputs, std::optional<int>& defaultNumber,
                     std::string& error);

class AudioCapture {
 public:
  // nullptr with `error` when the device is not there, is ambiguous, lacks the channel or
  // cannot be opened.
  static std::unique_ptr<AudioCapture> Open(const AudioCaptureOptions& options,
                                            std::string& error);
  ~AudioCapture();
  AudioCapture(const AudioCapture&) = delete;
  AudioCapture& operator=(const AudioCapture&) = delete;

  AudioBlockRing& ring() { return *ring_; }
  const std::string& deviceName() const { return deviceName_; }

  // A count that moves at every change between running and gone, so that a consumer sees a
  // loss that came and went between two looks.
  std::uint64_t generation() const { return generation_.load(std::memory_order_acquire); }
  bool running() const { return running_.load(std::memory_order_acquire); }
  double rate() const { return rate_.load(std::memory_order_acquire); }  // [samples/s]
  // When the device went away: time since its last audio then [µs].
  platform::Micros silentBeforeLoss() const { return silentBeforeLoss_.load(); }

  // Called on the audio library's thread with interleaved frames (nullptr: none came).
  void OnAudio(const float* input, unsigned long frames, double adcTime, bool overflow);

 private:
  AudioCapture(const AudioCaptureOptions& options, const AudioDevice& device);
  bool OpenStream(const AudioDevice& device, std::string& error);
  void CloseStream();
  void Watch();
  bool Reopen();

  AudioCaptureOptions options_;
  std::string deviceName_;
  int channels_ = 1;  // channels opened: at least two where there are, so that 1 is not a mix
  int channel_ = 0;   // the one taken, 0-based
  std::unique_ptr<AudioBlockRing> ring_;
  void* stream_ = nullptr;  // PaStream
  bool initialised_ = false;

  std::atomic<double> rate_{0};
  std::atomic<bool> running_{false};
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<platform::Micros> silentBeforeLoss_{0};
  std::atomic<platform::Micros> lastAudio_{0};  // [µs, steady clock] of the last callback

  // The callback's own.
  double expectedAdc_ = -1;  // [s] when the next block should have been sampled

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  std::thread watcher_;
};

}  // namespace board
