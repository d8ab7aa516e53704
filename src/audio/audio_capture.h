#pragma once
// A sound card input through PortAudio: one channel of it, in blocks, into an AudioBlockRing.
// A thread of its own sleeps until the audio library says the stream ended; when the device
// goes away it closes the stream and tries every few seconds to open the same device again,
// so that the board never waits on it.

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
#include "audio_input.h"
#include "clock.h"

namespace board {

constexpr double kAudioRingSeconds = 4.0;                         // [s] held for a slow board
constexpr platform::Micros kAudioReopenInterval = 3'000'000;      // [µs] between tries
constexpr int kAudioBlocksPerSecond = 100;                        // 10 ms blocks in the ring
// The audio library's thread wakes this often; each callback costs the sound stack (PortAudio's
// thread and the sound server's client thread) two or three wake-ups. At 200 ms the board
// takes 20 samples a callback, 160 bytes on its line at once, which a host's 256-byte receive
// queue holds at its 100 ms service (the line itself takes them at 1920 bytes/s). Beyond
// 320 ms a callback makes more than that queue holds, lost when the host's service comes a
// little late. What arrives when moves in steps of a callback: the audio source keeps the
// board's time from when blocks come on time, not from when the board reads them.
constexpr int kAudioCallbacksPerSecond = 5;
constexpr std::size_t kRingBlockFrames = 480;                     // 10 ms at 48000/s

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

class AudioCapture final : public AudioInput {
 public:
  // nullptr with `error` when the device is not there, is ambiguous, lacks the channel or
  // cannot be opened.
  static std::unique_ptr<AudioCapture> Open(const AudioCaptureOptions& options,
                                            std::string& error);
  // As Open, but a device that is not there now gives a capture that waits for it: gone from
  // the start, and tried as a lost one is.
  static std::unique_ptr<AudioCapture> OpenOrWait(const AudioCaptureOptions& options,
                                                  std::string& error);
  ~AudioCapture() override;
  AudioCapture(const AudioCapture&) = delete;
  AudioCapture& operator=(const AudioCapture&) = delete;

  AudioBlockRing& ring() override { return ring_; }
  const std::string& deviceName() const override { return deviceName_; }
  std::uint64_t generation() const override { return generation_.load(std::memory_order_acquire); }
  bool running() const override { return running_.load(std::memory_order_acquire); }
  double rate() const override { return rate_.load(std::memory_order_acquire); }
  platform::Micros silentBeforeLoss() const override { return silentBeforeLoss_.load(); }

  // Called on the audio library's thread with interleaved frames (nullptr: none came).
  void OnAudio(const float* input, unsigned long frames, double adcTime, bool overflow);
  // Called on the audio library's thread when the stream has ended (its device went away, or
  // it was closed).
  void OnStreamFinished();

 private:
  explicit AudioCapture(const AudioCaptureOptions& options);
  static std::unique_ptr<AudioCapture> Start(const AudioCaptureOptions& options, bool wait,
                                             std::string& error);
  // Starts PortAudio afresh, finds the device (the one opened before, or the one the options
  // name) and opens it.
  bool TryOpen(std::string& error);
  bool OpenStream(const AudioDevice& device, std::string& error);
  void CloseStream();
  void Watch();

  AudioCaptureOptions options_;
  std::string deviceName_;  // as reported: the device's name, or what was asked for
  std::string openedName_;  // the watcher's: the device last opened
  int channels_ = 1;        // channels opened
  int channel_ = 0;         // the one taken, 0-based
  AudioBlockRing ring_;
  void* stream_ = nullptr;  // PaStream
  bool initialised_ = false;

  std::atomic<double> rate_{0};
  std::atomic<bool> running_{false};
  std::atomic<std::uint64_t> generation_{0};
  std::atomic<platform::Micros> silentBeforeLoss_{0};
  std::atomic<platform::Micros> lastAudio_{0};  // [µs, steady clock] of the last callback

  std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool streamFinished_ = false;  // the stream ended since it was opened
  std::thread watcher_;
};

}  // namespace board
