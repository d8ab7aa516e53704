#pragma once
// A sound file as the board's input: its first channel, resampled to 8000 samples per second
// when its rate differs, starting again from the beginning at its end.

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sample_rate_converter.h"
#include "signal_source.h"

struct sf_private_tag;

namespace board {

class WavSource final : public SignalSource {
 public:
  // nullptr with a message in `error` when the file cannot be read, holds no samples or is
  // at a rate below the board's.
  static std::unique_ptr<WavSource> Open(const std::string& path, std::string& error);
  ~WavSource() override;
  WavSource(const WavSource&) = delete;
  WavSource& operator=(const WavSource&) = delete;

  void Read(double* out, std::size_t n) override;
  int FileRate() const { return fileRate_; }  // [samples/s]

 private:
  WavSource(sf_private_tag* file, int channels, int fileRate);
  // The next n samples of the first channel at the file's rate, looping at the end.
  void ReadFile(float* out, std::size_t n);

  sf_private_tag* file_;
  int channels_;
  int fileRate_;                // [samples/s]
  // The same converter as the renderer's; none when the file is at 8000 samples/s. It sees
  // the looped file as one endless input.
  std::optional<SampleRateConverter> converter_;
  bool exhausted_ = false;      // the file could not be read again from its start
  std::vector<float> frames_;   // interleaved frames of one file read
  std::vector<float> input_;    // samples at the file's rate of one block
  std::vector<float> output_;   // converted samples, from outputPos_ on not yet taken
  std::size_t outputPos_ = 0;
};

}  // namespace board
