#include "digital_rf_words.h"

#include <algorithm>
#include <cmath>

#include "front_end.h"
#include "render.h"

namespace cli {
namespace {

// Samples of the dataset taken at a time: a few minutes at 10 per second.
constexpr std::size_t kPiece = 4096;

dsp::RationalResampler MakeResampler(double rate, int code) {
  int up = 0, down = 0;
  try {
    dsp::RateRatio(rate, SampleRateOf(code), up, down);
  } catch (const std::exception&) {
    // Any failure to find a ratio reaches the caller as a RenderError, like the other reasons for
    // refusing a rate.
    throw RenderError("the dataset's rate cannot be brought to the span's");
  }
  if (up > 4096 || down > 4096)
    throw RenderError("the dataset's rate (" + std::to_string(rate) + " samples/s) is too far from the span's for this render");
  return dsp::RationalResampler(up, down);
}

}  // namespace

std::vector<std::vector<std::complex<float>>> LoadSubchannels(const digitalrf::ChannelReader& reader,
                                                               std::int64_t start, std::int64_t end,
                                                               const std::vector<int>& wanted) {
  const int n = reader.properties().subchannels;
  std::vector<std::vector<std::complex<float>>> samples(static_cast<std::size_t>(n));
  // The zeros filled in here are what a gap keeps, since the callback below writes just the
  // samples it is given. An end before the start gives empty rows.
  for (int c : wanted)
    samples[static_cast<std::size_t>(c)].assign(static_cast<std::size_t>(std::max<std::int64_t>(0, end - start)), {0.0f, 0.0f});
  reader.Read(start, end, [&](std::int64_t sample, const std::complex<float>* rows, std::int64_t count) {
    const std::size_t at = static_cast<std::size_t>(sample - start);
    for (int c : wanted) {
      std::complex<float>* into = samples[static_cast<std::size_t>(c)].data() + at;
      // The reader's rows interleave the subchannels: with n = 2, subchannel 1 is taken from
      // places 1, 3, 5.
      for (std::int64_t k = 0; k < count; ++k) into[k] = rows[k * n + c];
    }
  });
  return samples;
}

DigitalRfWords::DigitalRfWords(const std::vector<std::complex<float>>& samples, double rate, int scanWidthCode)
    : samples_(samples), resampler_(MakeResampler(rate, scanWidthCode)), inputRate_(rate) {
  // Worked out from the two rates, not counted: 6000 samples at 10 per second brought to 12.5 give
  // 7500 samples, so 15000 words.
  const double out = static_cast<double>(samples.size()) * SampleRateOf(scanWidthCode) / inputRate_;
  totalWords_ = 2 * static_cast<std::uint64_t>(std::max(0.0, out));
}

platform::Micros DigitalRfCentreDelay(double SampleRate) {
  constexpr double kMiddle = 128.5;  // [sample periods]
  // Written as a negation so that a NaN rate gives 0 too. At 12.5 samples/s the result is 10.28 s,
  // 10280000 µs.
  if (!(SampleRate > 0.0)) return 0;
  return static_cast<platform::Micros>(std::llround(kMiddle / SampleRate * 1e6));
}

platform::Micros DigitalRfWords::DelayMicros() const {
  return static_cast<platform::Micros>(resampler_.DelayInputs() / inputRate_ * 1e6);
}

void DigitalRfWords::Refill() {
  words_.clear();
  pos_ = 0;
  // A piece may yield no output yet. Stopping there would leave the buffer empty, and Read's 0
  // would be taken for the end of the recording.
  while (words_.empty() && next_ < samples_.size()) {
    const std::size_t n = std::min<std::size_t>(kPiece, samples_.size() - next_);
    resampled_.clear();
    resampler_.Process(samples_.data() + next_, n, resampled_);
    next_ += n;
    for (const auto& z : resampled_) {
      words_.push_back(board::QuantiseWord(z.real() * board::kFullScaleAmplitude));
      words_.push_back(board::QuantiseWord(z.imag() * board::kFullScaleAmplitude));
    }
  }
}

std::size_t DigitalRfWords::Read(std::int32_t* out, std::size_t max) {
  // Gives what the buffer still has, often less than max, and does not refill midway.
  if (pos_ >= words_.size()) Refill();
  const std::size_t n = std::min(max, words_.size() - pos_);
  std::copy_n(words_.data() + pos_, n, out);
  pos_ += n;
  return n;
}

}  // namespace cli
