#include "wav_words.h"

#include <sndfile.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>

#include "dsp_commands.h"
#include "regular_file.h"
#include "render.h"

namespace cli {
namespace {

constexpr std::size_t kBlock = 1 << 14;  // [frames] per file read and per front-end pass
constexpr std::uint32_t kPhaseMask = 0xFFFFFF;
constexpr double kShortScale = 1.0 / 32768.0;  // libsndfile's scaling of 16-bit samples

// What the board's converter delivers: clipped at full scale, never NaN.
double ConverterSample(double v) {
  return std::isnan(v) ? 0.0 : std::clamp(v, -1.0, 1.0);
}

}  // namespace

WavWords::WavWords(const std::string& path, int channel, const dsplink::LogTuning& tuning)
    : path_(path) {
  // Only a regular file, checked without blocking (a FIFO would hold the render in open()),
  // and worded as the simulated board's sound-file input words it.
  std::string why;
  platform::FileDescriptor fd = platform::OpenRegularForReading(path, why);
  if (!fd.valid()) throw RenderError("cannot read the sound file: " + why);
  SF_INFO info{};
  // The library closes the descriptor it is given at sf_close (and, in some versions, when
  // the open fails): it gets a copy of its own, ours closes here either way.
  file_ = sf_open_fd(::dup(fd.get()), SFM_READ, &info, /*close_desc=*/SF_TRUE);
  if (!file_)
    throw RenderError("cannot read the sound file: " + path + ": " + sf_strerror(nullptr));
  if (info.frames <= 0 || info.channels <= 0 || info.samplerate <= 0) {
    sf_close(file_);
    throw RenderError("the sound file " + path + " holds no samples");
  }
  if (channel < 1 || channel > info.channels) {
    sf_close(file_);
    throw RenderError("the sound file " + path + " has " + std::to_string(info.channels) +
                      " channel(s), no channel " + std::to_string(channel));
  }
  channels_ = info.channels;
  channel_ = channel - 1;
  fileRate_ = info.samplerate;
  if (!board::SampleRateConverter::Converts(fileRate_)) {
    sf_close(file_);
    throw RenderError("the sound file " + path + " is at " + std::to_string(fileRate_) +
                      " samples/s: files from " + std::to_string(board::SampleRateConverter::kMinRate) +
                      " samples/s up can be read");
  }
  // The same converter as the simulated board's sound-file input.
  if (fileRate_ != static_cast<int>(board::kInputRate)) converter_.emplace(fileRate_);
  duration_ = static_cast<platform::Micros>(static_cast<double>(info.frames) * 1e6 / fileRate_);
  const double inputs = static_cast<double>(info.frames) * board::kInputRate / fileRate_;
  totalWords_ = 2 * static_cast<std::uint64_t>(inputs / (board::kBaseDecimation << tuning.ScanWidthCode));

  // The commands the host sends at start: frequency, scan width, input gain.
  frontEnd_.SetPhaseStep(static_cast<std::uint32_t>(dsplink::PhaseIncrement(tuning.CentreFreq)) & kPhaseMask);
  frontEnd_.SetScanWidthCode(tuning.ScanWidthCode);
  frontEnd_.SetInputGain(tuning.InputGain);
  frames_.resize(kBlock * static_cast<std::size_t>(channels_));
  pcm16_ = !converter_ && (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
  if (pcm16_) shorts_.resize(frames_.size());
  fileIn_.resize(kBlock);
  input_.resize(kBlock);
}

WavWords::~WavWords() {
  if (file_) sf_close(file_);
}

std::size_t WavWords::ReadFrames(float* out, std::size_t n) {
  if (fileEnded_) return 0;
  const auto want = static_cast<sf_count_t>(std::min(n, kBlock));
  // One channel goes straight into place; of more, the chosen one is picked out.
  float* frames = channels_ == 1 ? out : frames_.data();
  const sf_count_t got = sf_readf_float(file_, frames, want);
  if (got <= 0) {
    if (sf_error(file_) != SF_ERR_NO_ERROR)
      throw RenderError("cannot read the sound file " + path_ + ": " + sf_strerror(file_));
    fileEnded_ = true;
    return 0;
  }
  if (channels_ != 1) {
    const float* frame = frames_.data() + channel_;
    for (sf_count_t f = 0; f < got; ++f, frame += channels_) out[f] = *frame;
  }
  return static_cast<std::size_t>(got);
}

std::size_t WavWords::ReadInput(double* out, std::size_t n) {
  if (inputEnded_) return 0;
  if (pcm16_) {
    // 16-bit at the board's rate: the library's own scaling (x / 32768, exact, as the board's
    // sound-file input holds it as a float), a quarter of the memory traffic; a short is
    // never NaN nor beyond full scale.
    const auto want = static_cast<sf_count_t>(std::min(n, kBlock));
    const sf_count_t got = sf_readf_short(file_, shorts_.data(), want);
    if (got <= 0) {
      if (sf_error(file_) != SF_ERR_NO_ERROR)
        throw RenderError("cannot read the sound file " + path_ + ": " + sf_strerror(file_));
      fileEnded_ = inputEnded_ = true;
      return 0;
    }
    const short* s = shorts_.data();
    if (channels_ == 1) {
      // Eight at a time, a count the compiler turns into vector conversions.
      sf_count_t i = 0;
      for (; i + 8 <= got; i += 8)
        for (int j = 0; j < 8; ++j) out[i + j] = kShortScale * s[i + j];
      for (; i < got; ++i) out[i] = kShortScale * s[i];
    } else {
      s += channel_;
      for (sf_count_t i = 0; i < got; ++i, s += channels_) out[i] = kShortScale * *s;
    }
    return static_cast<std::size_t>(got);
  }
  if (!converter_) {
    // At the board's rate in another format: clipped as the board's converter delivers it.
    const std::size_t got = ReadFrames(fileIn_.data(), std::min(n, kBlock));
    if (got == 0) inputEnded_ = true;
    for (std::size_t i = 0; i < got; ++i) out[i] = ConverterSample(fileIn_[i]);
    return got;
  }
  while (convertedPos_ >= converted_.size()) {
    converted_.clear();
    convertedPos_ = 0;
    if (fileEnded_) {
      if (converterFinished_) {
        inputEnded_ = true;
        return 0;
      }
      converter_->Finish(converted_);
      converterFinished_ = true;
      continue;
    }
    const std::size_t got = ReadFrames(fileIn_.data(), kBlock);
    converter_->Process(fileIn_.data(), got, converted_);
  }
  const std::size_t count = std::min(n, converted_.size() - convertedPos_);
  const float* c = converted_.data() + convertedPos_;
  for (std::size_t i = 0; i < count; ++i) out[i] = ConverterSample(c[i]);
  convertedPos_ += count;
  return count;
}

std::size_t WavWords::Read(std::int32_t* out, std::size_t max) {
  std::size_t n = 0;
  while (n < max) {
    if (samplePos_ >= 2 * samples_.size()) {
      samples_.clear();
      samplePos_ = 0;
      while (samples_.empty()) {
        const std::size_t got = ReadInput(input_.data(), input_.size());
        if (got == 0) return n;
        frontEnd_.Process(input_.data(), got, samples_);
      }
    }
    const board::SampleWords& s = samples_[samplePos_ / 2];
    out[n++] = samplePos_ % 2 == 0 ? s.I : s.Q;
    ++samplePos_;
  }
  return n;
}

}  // namespace cli
