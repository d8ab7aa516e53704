#pragma once
// A sound file as the board's input: its first channel, resampled to 8000 samples per second
// when its rate differs, starting again from the beginning at its end.

#include <memory>
#include <string>
#include <vector>

#include "signal_source.h"

struct sf_private_tag;
struct SRC_STATE_tag;

namespace board {

class WavSource final : public SignalSource {
 public:
  // nullptr with a message in `error` when the file cannot be read or holds no samples.
  static std::unique_ptr<WavSource> Open(const std::string& path, std::string& error);
  ~WavSource() override;
  WavSource(const WavSource&) = delete;
  WavSource& operator=(const WavSource&) = delete;

  void Read(double* out, std::size_t n) override;
  int FileRate() const { return fileRate_; }  // [samples/s]

 private:
  WavSource(sf_private_tag* file, int channels, int fileRate, SRC_STATE_tag* resampler);
  // The next n samples of the first channel at the file's rate, looping at the end.
  void ReadFile(float* out, std::size_t n);

  sf_private_tag* file_;
  int channels_;
  int fileRate_;                // [samples/s]
  SRC_STATE_tag* resampler_;    // nullptr when the file is at 8000 samples/s
  bool exhausted_ = false;      // the file could not be read again from its start
  std::vector<double> frames_;  // interleaved frames of one file read
  std::vector<float> input_;    // samples at the file's rate waiting for the resampler
  std::size_t inputStart_ = 0;
  std::vector<float> output_;  // resampled samples of one pass
};

}  // namespace board
