#include "digital_rf_words.h"

#include <algorithm>

#include "front_end.h"
#include "render.h"

namespace cli {
namespace {

// Samples of the dataset taken at a time: a few minutes at 10 per second.
constexpr std::int64_t kPiece = 4096;

dsp::RationalResampler MakeResampler(const digitalrf::ChannelReader& reader, int code) {
  int up = 0, down = 0;
  try {
    dsp::RateRatio(reader.properties().rate.Hz(), SampleRateOf(code), up, down);
  } catch (const std::exception&) {
    throw RenderError("the dataset's rate cannot be brought to the span's");
  }
  if (up > 4096 || down > 4096)
    throw RenderError("the dataset's rate (" + std::to_string(reader.properties().rate.Hz()) +
                      " samples/s) is too far from the span's for this render");
  return dsp::RationalResampler(up, down);
}

}  // namespace

DigitalRfWords::DigitalRfWords(const digitalrf::ChannelReader& reader, int subchannel, int scanWidthCode,
                               std::int64_t start, std::int64_t end)
    : reader_(reader),
      subchannel_(subchannel),
      next_(start),
      end_(end),
      resampler_(MakeResampler(reader, scanWidthCode)),
      inputRate_(reader.properties().rate.Hz()) {
  const double samples = static_cast<double>(end - start) * SampleRateOf(scanWidthCode) / inputRate_;
  totalWords_ = 2 * static_cast<std::uint64_t>(std::max(0.0, samples));
}

platform::Micros DigitalRfWords::DelayMicros() const {
  return static_cast<platform::Micros>(resampler_.DelayInputs() / inputRate_ * 1e6);
}

void DigitalRfWords::Refill() {
  words_.clear();
  pos_ = 0;
  while (words_.empty() && next_ < end_) {
    const std::int64_t to = std::min(end_, next_ + kPiece);
    const int n = reader_.properties().subchannels;
    input_.assign(static_cast<std::size_t>(to - next_), {0.0f, 0.0f});  // gaps stay silent
    reader_.Read(next_, to, [&](std::int64_t sample, const std::complex<float>* rows, std::int64_t count) {
      for (std::int64_t k = 0; k < count; ++k) input_[static_cast<std::size_t>(sample - next_ + k)] = rows[k * n + subchannel_];
    });
    next_ = to;
    resampled_.clear();
    resampler_.Process(input_.data(), input_.size(), resampled_);
    for (const auto& z : resampled_) {
      words_.push_back(board::QuantiseWord(z.real() * board::kFullScaleAmplitude));
      words_.push_back(board::QuantiseWord(z.imag() * board::kFullScaleAmplitude));
    }
  }
}

std::size_t DigitalRfWords::Read(std::int32_t* out, std::size_t max) {
  if (pos_ >= words_.size()) Refill();
  const std::size_t n = std::min(max, words_.size() - pos_);
  std::copy_n(words_.data() + pos_, n, out);
  pos_ += n;
  return n;
}

}  // namespace cli
