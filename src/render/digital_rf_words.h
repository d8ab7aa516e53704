#pragma once
// One subchannel of a Digital RF channel as the render's words: its complex samples resampled
// from the dataset's rate to the span's (100 / 2^code per second) and scaled as the board's
// words are (a unit carrier is a full-scale tone at gain 0). A gap in the data is silence of
// its length, so that the picture's time stays right.

#include <complex>
#include <cstdint>
#include <memory>
#include <vector>

#include "channel_reader.h"
#include "rational_resampler.h"
#include "recorded_words.h"

namespace cli {

// Samples [start, end) of the `wanted` subchannels (the others left empty), each its own row
// of samples with the gaps as zeros, read in one pass (the files are decompressed once for all).
std::vector<std::vector<std::complex<float>>> LoadSubchannels(const digitalrf::ChannelReader& reader,
                                                               std::int64_t start, std::int64_t end,
                                                               const std::vector<int>& wanted);

// [µs] how long before the end of its newest sample's period the middle of a window of a
// dataset's samples lies: they come out of the resampler each at its own time (the timeline's
// start takes the resampler's delay out), the start of its period, so 128.5 periods.
platform::Micros DigitalRfCentreDelay(double SampleRate);

class DigitalRfWords final : public WordSource {
 public:
  // One subchannel's samples (LoadSubchannels) at `rate` [samples/s]. Throws RenderError for a
  // rate that cannot be brought to the span's.
  DigitalRfWords(const std::vector<std::complex<float>>& samples, double rate, int scanWidthCode);

  std::size_t Read(std::int32_t* out, std::size_t max) override;
  std::uint64_t TotalWords() const override { return totalWords_; }
  // [µs] the resampler's delay, by which the words lag the dataset's time.
  platform::Micros DelayMicros() const;

 private:
  void Refill();

  const std::vector<std::complex<float>>& samples_;
  std::size_t next_ = 0;
  std::uint64_t totalWords_;
  dsp::RationalResampler resampler_;
  double inputRate_;
  std::vector<std::complex<float>> resampled_;
  std::vector<std::int32_t> words_;
  std::size_t pos_ = 0;
};

}  // namespace cli
