#include "wav_words.h"

#include <samplerate.h>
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
  SF_INFO info{};
  // Only a regular file, opened without blocking: a FIFO must not hold the render.
  std::string why;
  platform::FileDescriptor fd = platform::OpenRegularForReading(path, why);
  if (!fd.valid()) throw RenderError("cannot read the sound file " + why);
  // The library closes the descriptor it is given at sf_close (and, in some versions, when
  // the open fails): it gets a copy of its own, ours closes here either way.
  file_ = sf_open_fd(::dup(fd.get()), SFM_READ, &info, /*close_desc=*/SF_TRUE);
  if (!file_) throw RenderError("cannot read the sound file " + path + ": " + sf_strerror(nullptr));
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
  if (fileRate_ != static_cast<int>(board::kInputRate)) {
    const double ratio = board::kInputRate / fileRate_;
    int code = 0;
    // The same converter as the simulated board's sound-file input.
    if (src_is_valid_ratio(ratio)) resampler_ = src_new(SRC_SINC_BEST_QUALITY, 1, &code);
    if (!resampler_) {
      sf_close(file_);
      throw RenderError("cannot resample the sound file " + path + " from " +
                        std::to_string(fileRate_) + " samples/s");
    }
  }
  duration_ = static_cast<platform::Micros>(static_cast<double>(info.frames) * 1e6 / fileRate_);
  const double inputs = static_cast<double>(info.frames) * board::kInputRate / fileRate_;
  totalWords_ = 2 * static_cast<std::uint64_t>(inputs / (board::kBaseDecimation << tuning.ScanWidthCode));

  // The commands the host sends at start: frequency, scan width, input gain.
  frontEnd_.SetPhaseStep(static_cast<std::uint32_t>(dsplink::PhaseIncrement(tuning.CentreFreq)) & kPhaseMask);
  frontEnd_.SetScanWidthCode(tuning.ScanWidthCode);
  frontEnd_.SetInputGain(tuning.InputGain);
  frames_.resize(kBlock * static_cast<std::size_t>(channels_));
  pcm16_ = !resampler_ && (info.format & SF_FORMAT_SUBMASK) == SF_FORMAT_PCM_16;
  if (pcm16_) shorts_.resize(frames_.size());
  resampled_.resize(kBlock);
  input_.resize(kBlock);
}

WavWords::~WavWords() {
  if (resampler_) src_delete(resampler_);
  if (file_) sf_close(file_);
}

// Feeds the resampler path. One read is capped at kBlock frames, which is what frames_ has room
// for. A return of 0 means the end and is remembered; a read error looks the same to the caller of
// the library, so it is told apart by sf_error and thrown.
std::size_t WavWords::ReadFrames(float* out, std::size_t n) {
  if (fileEnded_) return 0;
  const sf_count_t got = sf_readf_double(file_, frames_.data(), static_cast<sf_count_t>(std::min(n, kBlock)));
  if (got <= 0) {
    if (sf_error(file_) != SF_ERR_NO_ERROR)
      throw RenderError("cannot read the sound file " + path_ + ": " + sf_strerror(file_));
    fileEnded_ = true;
    return 0;
  }
  for (sf_count_t f = 0; f < got; ++f)
    out[f] = static_cast<float>(frames_[static_cast<std::size_t>(f * channels_ + channel_)]);
  return static_cast<std::size_t>(got);
}

std::size_t WavWords::ReadInput(double* out, std::size_t n) {
  if (inputEnded_) return 0;
  if (!resampler_) {
    // At the board's rate in one pass: the channel's sample, as a float as the board's
    // sound-file input holds it, clipped as its converter delivers it.
    const auto want = static_cast<sf_count_t>(std::min(n, kBlock));
    // 16-bit files as shorts: the library's own scaling (x / 32768, exact), a quarter of the
    // memory traffic.
    const sf_count_t got = fileEnded_ ? 0
                           : pcm16_   ? sf_readf_short(file_, shorts_.data(), want)
                                      : sf_readf_double(file_, frames_.data(), want);
    if (got <= 0) {
      if (!fileEnded_ && sf_error(file_) != SF_ERR_NO_ERROR)
        throw RenderError("cannot read the sound file " + path_ + ": " + sf_strerror(file_));
      fileEnded_ = inputEnded_ = true;
      return 0;
    }
    if (pcm16_) {
      // Starts at the wanted channel of the first frame and steps a whole frame at a time. A
      // sample of 16384 becomes 0.5 and -32768 becomes -1.
      const short* frame = shorts_.data() + channel_;
      for (sf_count_t i = 0; i < got; ++i, frame += channels_)
        out[i] = ConverterSample(static_cast<float>(kShortScale * *frame));
    } else {
      const double* frame = frames_.data() + channel_;
      for (sf_count_t i = 0; i < got; ++i, frame += channels_)
        out[i] = ConverterSample(static_cast<float>(*frame));
    }
    return static_cast<std::size_t>(got);
  }
  std::size_t done = 0;
  while (done < n) {
    // New samples are read only when the resampler has used up the old ones. The buffer is grown
    // to give ReadFrames room, then cut to what came, which is nothing at the end.
    if (fileInStart_ >= fileIn_.size() && !fileEnded_) {
      fileIn_.resize(kBlock);
      fileIn_.resize(ReadFrames(fileIn_.data(), kBlock));
      fileInStart_ = 0;
    }
    SRC_DATA data{};
    data.data_in = fileIn_.data() + fileInStart_;
    data.input_frames = static_cast<long>(fileIn_.size() - fileInStart_);
    data.data_out = resampled_.data();
    data.output_frames = static_cast<long>(std::min(n - done, resampled_.size()));
    data.src_ratio = board::kInputRate / fileRate_;
    // Once set, further calls with no input draw out the tail that the converter's filter still
    // holds.
    data.end_of_input = fileEnded_ ? 1 : 0;
    if (const int error = src_process(resampler_, &data))
      throw RenderError("cannot resample the sound file " + path_ + ": " + src_strerror(error));
    // The converter may take less than it was offered; the rest is offered again on the next
    // round.
    fileInStart_ += static_cast<std::size_t>(data.input_frames_used);
    for (long i = 0; i < data.output_frames_gen; ++i)
      out[done++] = ConverterSample(resampled_[static_cast<std::size_t>(i)]);
    // No output alone is not the end, as the filter may just need more input first. Only after the
    // file's end does it mean that the tail is out too.
    if (data.output_frames_gen == 0 && fileEnded_) {
      inputEnded_ = true;
      break;
    }
  }
  return done;
}

std::size_t WavWords::Read(std::int32_t* out, std::size_t max) {
  std::size_t n = 0;
  while (n < max) {
    if (samplePos_ >= 2 * samples_.size()) {
      samples_.clear();
      samplePos_ = 0;
      // A block may be too short to complete a decimated sample, so blocks are fed in until at
      // least one comes out. At the end of input the words gathered so far are returned, and later
      // calls return 0.
      while (samples_.empty()) {
        const std::size_t got = ReadInput(input_.data(), input_.size());
        if (got == 0) return n;
        frontEnd_.Process(input_.data(), got, samples_);
      }
    }
    const board::SampleWords& s = samples_[samplePos_ / 2];
    // Position 5 is the Q of sample 2. As the position outlives the call, an odd max splits a pair
    // without losing the order.
    out[n++] = samplePos_ % 2 == 0 ? s.I : s.Q;
    ++samplePos_;
  }
  return n;
}

}  // namespace cli
