#pragma once
// A WAV file of receiver audio through the DSP program's front end, as the board would hear it:
// one channel, resampled to 8000 samples per second when the file has another rate, clipped at
// full scale, mixed, filtered and decimated at the given tuning. Read in blocks, never whole.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "front_end.h"
#include "log_sidecar.h"
#include "recorded_words.h"
#include "sample_rate_converter.h"

struct sf_private_tag;

namespace cli {

class WavWords final : public WordSource {
 public:
  // channel counts from 1. Throws RenderError for a file that cannot be read, holds no
  // samples, lacks the channel or has a rate below the board's.
  WavWords(const std::string& path, int channel, const dsplink::LogTuning& tuning);
  ~WavWords() override;
  WavWords(const WavWords&) = delete;
  WavWords& operator=(const WavWords&) = delete;

  std::size_t Read(std::int32_t* out, std::size_t max) override;
  std::uint64_t TotalWords() const override { return totalWords_; }
  platform::Micros Duration() const { return duration_; }  // [µs] of the file

 private:
  // Up to n input samples at 8000/s; 0 at the end.
  std::size_t ReadInput(double* out, std::size_t n);
  // The chosen channel of up to n frames at the file's rate; 0 at its end.
  std::size_t ReadFrames(float* out, std::size_t n);

  std::string path_;
  sf_private_tag* file_ = nullptr;
  std::optional<board::SampleRateConverter> converter_;  // none at 8000 samples/s
  int channels_ = 1;
  int channel_ = 0;  // 0-based
  int fileRate_ = 0;
  bool fileEnded_ = false;
  bool inputEnded_ = false;
  bool converterFinished_ = false;
  std::uint64_t totalWords_ = 0;
  platform::Micros duration_ = 0;
  board::FrontEnd frontEnd_;
  bool pcm16_ = false;           // 16-bit samples at the board's rate: read as shorts
  std::vector<float> frames_;    // interleaved frames of one read
  std::vector<short> shorts_;    // the same, of a 16-bit file
  std::vector<float> fileIn_;    // the channel's samples at the file's rate
  std::vector<float> converted_;  // at 8000 samples/s, from convertedPos_ on not yet taken
  std::size_t convertedPos_ = 0;
  std::vector<double> input_;    // input samples of one block
  std::vector<board::SampleWords> samples_;
  std::size_t samplePos_ = 0;    // next word: 2 * sample + (0 for I, 1 for Q)
};

}  // namespace cli
