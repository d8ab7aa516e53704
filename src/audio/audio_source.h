#pragma once
// A sound card input as the board's input: one channel, resampled to 8000 samples per second
// at the exact ratio, corrected by the card's clock error. The board takes the samples as
// they arrive, so its time is the card's. Audio lost on the way (a board too slow to take it)
// and the time a device is away are filled with silence, so that time stays right; each gap
// and each loss and return of the device is reported once.

#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "audio_capture.h"
#include "audio_input.h"
#include "signal_source.h"

struct SRC_STATE_tag;

namespace board {

class SampleRateConverter;

// Where the source's reports go (stderr in the programs).
using AudioReport = std::function<void(const std::string& line)>;

struct AudioSourceOptions {
  AudioCaptureOptions capture;
  double ppm = 0;  // [parts per million] how much faster the card's clock runs than it says
  bool waitForDevice = false;  // a device that is not there is silence until it comes
};

class AudioSource final : public SignalSource {
 public:
  static std::unique_ptr<AudioSource> Open(const AudioSourceOptions& options, AudioReport report,
                                           std::string& error);
  // The source over an input that is already open.
  static std::unique_ptr<AudioSource> Over(std::unique_ptr<AudioInput> input, double ppm,
                                           AudioReport report, std::string& error);
  ~AudioSource() override;
  AudioSource(const AudioSource&) = delete;
  AudioSource& operator=(const AudioSource&) = delete;

  bool Live() const override { return true; }
  void Begin(platform::Micros t) override;
  std::optional<std::size_t> Ready(platform::Micros t) override;
  void Read(double* out, std::size_t n) override;

  const std::string& deviceName() const { return capture_->deviceName(); }
  double deviceRate() const { return capture_->rate(); }  // [samples/s]

 private:
  AudioSource(std::unique_ptr<AudioInput> capture, double ppm, SRC_STATE_tag* resampler,
              AudioReport report);
  double Ratio() const;
  void TakeBlocks(platform::Micros t);
  // How far behind the clock the silence of an outage keeps [µs]: behind the pace the audio
  // had, by a margin.
  platform::Micros SilenceTrail() const;
  // Seconds of samples given to the board and waiting for it, since Begin.
  double ProducedSeconds() const;
  // Silence up to board time t [µs, board clock]: the samples since Begin reach t - begin_.
  void SilenceUntil(platform::Micros t);
  // One block heard: its losses told and filled, its samples resampled.
  void Hear(const AudioBlock& block);
  // A new stream's first half second is held, until its blocks show when they come when on
  // time; then the silence is made up to where they begin, and they are heard.
  void EndHold();
  // [s] of the board's samples that a block makes.
  double BoardSeconds(const AudioBlock& block) const;
  // [s] the least lead of the last second's blocks: of those that came on time.
  double LeastLead() const;
  void Resample(const float* in, std::size_t n);
  // Through the general resampler at output/input `ratio`.
  void ResampleAtRatio(const float* in, std::size_t n, double ratio);
  // Silence [s of input] put straight into the board's samples.
  void AddSilence(double seconds);
  void FollowDevice(platform::Micros t);

  std::unique_ptr<AudioInput> capture_;
  double ppm_;
  SRC_STATE_tag* resampler_;
  AudioReport report_;
  bool ignoreLoss_ = true;          // the first block after Begin: what it lost came before
  bool resampleFailed_ = false;     // the resampler refused the last block (told once)
  std::uint64_t generation_ = 0;    // the capture's, as last seen
  bool deviceAway_ = false;
  platform::Micros awaySince_ = 0;    // [µs, board clock]
  double silenceCarry_ = 0;           // [samples] a fraction of a silent sample still owed
  platform::Micros begin_ = 0;        // [µs, board clock] when the board began to listen
  std::uint64_t given_ = 0;           // [samples] read by the board since then
  // The device went away and no block of a new stream has come yet: silence flows.
  bool awaitingAudio_ = false;
  std::optional<std::uint64_t> stream_;  // the stream the last block came from
  // When each of the last second's blocks came in less the board's samples up to its end
  // [s, steady clock]: the least of them is how far audio trails the board's time when it
  // comes on time (blocks come late, never early), and the silence of an outage is made up so
  // that the new stream's blocks trail it by as much.
  struct Lead {
    double arrival;  // [s]
    double lead;     // [s]
  };
  std::deque<Lead> leads_;
  std::vector<AudioBlock> held_;      // a new stream's first blocks, not yet heard
  std::unique_ptr<SampleRateConverter> converter_;  // at the card's rate, when it is whole
  std::vector<float> converted_;      // one block through it
  std::vector<float> resampled_;      // one resampler pass
  std::vector<double> fifo_;          // samples at 8000/s not yet read
  std::size_t fifoStart_ = 0;
};

}  // namespace board
