#include "audio_source.h"

#include <samplerate.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>

#include "wall_time.h"
#include "front_end.h"
#include "sample_rate_converter.h"

namespace board {

namespace {

constexpr int kConverter = SRC_SINC_FASTEST;
constexpr std::size_t kResampledBlock = 1024;  // [samples] out of one resampler pass
// While the device is away the silence keeps this far behind the pace the audio had [µs], so
// that it never runs ahead of where the first block back begins.
constexpr platform::Micros kSilenceMargin = 100'000;
// Once the device is back, the silence waits this much longer [µs] for the first block (a
// block can come late, and it begins a callback's length before it came).
constexpr platform::Micros kReturnWait = 1'000'000;

// The lead of blocks that came on time is taken from this long a stretch [s]: long enough to
// hold several blocks that came on time (a sound server may hand two over at once), short
// enough that the card's clock drifts by little against the system's within it.
constexpr double kLeadWindow = 1.0;
// A new stream's first blocks are held until they span this much arrival time [s], or until
// the first has waited this long [µs]: then the least of their leads is known.
constexpr double kHoldSpan = 0.5;
constexpr platform::Micros kHoldLongest = 1'000'000;

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", s);
  return text;
}

}  // namespace

std::unique_ptr<AudioSource> AudioSource::Open(const AudioSourceOptions& options,
                                               AudioReport report, std::string& error) {
  auto capture = options.waitForDevice ? AudioCapture::OpenOrWait(options.capture, error)
                                       : AudioCapture::Open(options.capture, error);
  if (!capture) return nullptr;
  return Over(std::move(capture), options.ppm, std::move(report), error);
}

std::unique_ptr<AudioSource> AudioSource::Over(std::unique_ptr<AudioInput> capture, double ppm,
                                               AudioReport report, std::string& error) {
  int code = 0;
  SRC_STATE* resampler = src_new(kConverter, 1, &code);
  if (resampler == nullptr) {
    error = std::string("cannot resample the audio input: ") + src_strerror(code);
    return nullptr;
  }
  std::unique_ptr<AudioSource> source(
      new AudioSource(std::move(capture), ppm, resampler, std::move(report)));
  if (source->deviceRate() > 0 && !src_is_valid_ratio(source->Ratio())) {
    error = "cannot resample the audio input from " +
            std::to_string(std::lround(source->deviceRate())) + " samples/s";
    return nullptr;
  }
  return source;
}

AudioSource::AudioSource(std::unique_ptr<AudioInput> capture, double ppm, SRC_STATE_tag* resampler,
                         AudioReport report)
    : capture_(std::move(capture)),
      ppm_(ppm),
      resampler_(resampler),
      report_(std::move(report)),
      generation_(capture_->generation()),
      resampled_(kResampledBlock) {
  if (!capture_->running()) {
    deviceAway_ = awaitingAudio_ = true;
    report_("audio input '" + capture_->deviceName() +
            "' is not there; the board hears silence until it comes");
  }
}

AudioSource::~AudioSource() {
  capture_.reset();
  src_delete(resampler_);
}

double AudioSource::Ratio() const {
  return kInputRate / (capture_->rate() * (1.0 + ppm_ * 1e-6));
}

void AudioSource::Begin(platform::Micros t) {
  // What came in before the board's program ran is not the board's to hear.
  AudioBlockRing& ring = capture_->ring();
  while (ring.BeginRead() != nullptr) ring.EndRead();
  ignoreLoss_ = true;
  leads_.clear();
  held_.clear();
  fifo_.clear();
  fifoStart_ = 0;
  awaySince_ = t;
  begin_ = t;
  given_ = 0;
}

std::optional<std::size_t> AudioSource::Ready(platform::Micros t) {
  TakeBlocks(t);
  FollowDevice(t);
  return fifo_.size() - fifoStart_;
}

platform::Micros AudioSource::SilenceTrail() const {
  // Without audio heard yet there is nothing to make the silence up to later.
  if (leads_.empty()) return 0;
  // How far the board's samples trailed the clock when blocks came on time. (Not as the
  // board last read them: it may read late, or catch up on blocks that came after the time
  // it is at, and a block's own length is no part of it.)
  const auto onTime = static_cast<platform::Micros>(std::llround(LeastLead() * 1e6)) - begin_;
  return onTime + (deviceAway_ ? kSilenceMargin : kSilenceMargin + kReturnWait);
}

double AudioSource::ProducedSeconds() const {
  return static_cast<double>(given_ + (fifo_.size() - fifoStart_)) / kInputRate;
}

void AudioSource::SilenceUntil(platform::Micros t) {
  const double owed = static_cast<double>(t - begin_) / 1e6 - ProducedSeconds();
  if (owed > 0.0) AddSilence(owed);
}

void AudioSource::Read(double* out, std::size_t n) {
  const std::size_t have = std::min(n, fifo_.size() - fifoStart_);
  std::copy_n(fifo_.begin() + static_cast<std::ptrdiff_t>(fifoStart_), have, out);
  std::fill(out + have, out + n, 0.0);
  fifoStart_ += have;
  given_ += have;
  if (fifoStart_ == fifo_.size()) {
    fifo_.clear();
    fifoStart_ = 0;
  }
}

void AudioSource::TakeBlocks(platform::Micros t) {
  AudioBlockRing& ring = capture_->ring();
  while (const AudioBlock* block = ring.BeginRead()) {
    if (block->stream != stream_) {
      // A stream opened afresh: what it lost came before it, and silence stops here.
      if (!held_.empty()) EndHold();
      const bool returning = stream_.has_value() && !leads_.empty();
      stream_ = block->stream;
      awaitingAudio_ = false;
      ignoreLoss_ = true;
      if (returning) held_.push_back(*block);
      else Hear(*block);
    } else if (!held_.empty()) {
      held_.push_back(*block);
    } else {
      Hear(*block);
    }
    ring.EndRead();
  }
  if (!held_.empty() &&
      (static_cast<double>(held_.back().arrival - held_.front().arrival) / 1e6 >= kHoldSpan ||
       t - held_.front().arrival >= kHoldLongest)) {
    EndHold();
  }
}

double AudioSource::BoardSeconds(const AudioBlock& block) const {
  return static_cast<double>(block.frames) / (capture_->rate() * (1.0 + ppm_ * 1e-6));
}

double AudioSource::LeastLead() const {
  double least = leads_.front().lead;
  for (const Lead& l : leads_) least = std::min(least, l.lead);
  return least;
}

void AudioSource::EndHold() {
  // The silence reaches up to where the held blocks begin: so far that those which came on
  // time lead the board's samples by as much as the old stream's did. (The driver's sampling
  // times are no help here: a new stream's can be most of a second off at first.)
  double upTo = 0;     // [s] of the held blocks, up to the end of each
  double least = 0;    // [s] the least of their arrivals less that
  for (std::size_t k = 0; k < held_.size(); ++k) {
    upTo += BoardSeconds(held_[k]);
    const double lead = static_cast<double>(held_[k].arrival) / 1e6 - upTo;
    least = k == 0 ? lead : std::min(least, lead);
  }
  const double owed = least - LeastLead() - ProducedSeconds();
  if (owed > 0.0) AddSilence(owed);
  leads_.clear();
  std::vector<AudioBlock> held;
  held.swap(held_);
  for (const AudioBlock& block : held) Hear(block);
}

void AudioSource::Hear(const AudioBlock& block) {
  const double rate = capture_->rate();
  double lost = 0;  // [s]
  if (block.droppedBefore > 0) lost += static_cast<double>(block.droppedBefore) / rate;
  if (block.overflowBefore) lost += block.lostBefore;
  if (!ignoreLoss_ && (block.droppedBefore > 0 || block.overflowBefore)) {
    const auto lostMicros = static_cast<std::int64_t>(lost * 1e6);
    report_("audio input '" + capture_->deviceName() + "': a gap of " + Seconds(lost) + " at " +
            platform::UtcMillisText(block.wallTime - lostMicros) + ", filled with silence");
    AddSilence(lost);
  }
  ignoreLoss_ = false;
  const double arrival = static_cast<double>(block.arrival) / 1e6;
  leads_.push_back({arrival, arrival - ProducedSeconds() - BoardSeconds(block)});
  while (leads_.front().arrival < arrival - kLeadWindow) leads_.pop_front();
  Resample(block.samples.data(), block.frames);
}

void AudioSource::Resample(const float* in, std::size_t n) {
  // A card at a whole rate goes through the converter sound files take (a small part of what
  // the general resampler costs, and the same samples as a file of the same sound); the
  // resampler is left for a clock correction at 8000/s and for a rate the converter cannot take.
  const double rate = capture_->rate();
  const long whole = std::lround(rate);
  if (static_cast<double>(whole) != rate || !SampleRateConverter::Converts(static_cast<int>(whole))) {
    ResampleAtRatio(in, n, Ratio());
    return;
  }
  if (!converter_ || converter_->Rate() != whole) {
    converter_ = std::make_unique<SampleRateConverter>(static_cast<int>(whole));
  }
  converted_.clear();
  converter_->Process(in, n, converted_);
  if (ppm_ == 0) {
    fifo_.insert(fifo_.end(), converted_.begin(), converted_.end());
  } else {
    ResampleAtRatio(converted_.data(), converted_.size(), 1.0 / (1.0 + ppm_ * 1e-6));
  }
}

void AudioSource::ResampleAtRatio(const float* in, std::size_t n, double ratio) {
  SRC_DATA data{};
  data.src_ratio = ratio;
  while (n > 0) {
    data.data_in = in;
    data.input_frames = static_cast<long>(n);
    data.data_out = resampled_.data();
    data.output_frames = static_cast<long>(resampled_.size());
    data.end_of_input = 0;
    if (const int code = src_process(resampler_, &data); code != 0) {
      // What cannot be resampled is silence of its length, so that time stays right; told
      // once, as every other loss is.
      if (!resampleFailed_)
        report_("audio input '" + capture_->deviceName() + "': cannot resample its samples (" +
                src_strerror(code) + "): filled with silence");
      resampleFailed_ = true;
      AddSilence(static_cast<double>(n) * ratio / kInputRate);
      src_reset(resampler_);
      return;
    }
    resampleFailed_ = false;
    fifo_.insert(fifo_.end(), resampled_.begin(), resampled_.begin() + data.output_frames_gen);
    in += data.input_frames_used;
    n -= static_cast<std::size_t>(data.input_frames_used);
    if (data.input_frames_used == 0 && data.output_frames_gen == 0) return;
  }
}

void AudioSource::AddSilence(double seconds) {
  const double samples = seconds * kInputRate + silenceCarry_;
  const double whole = std::floor(samples);
  silenceCarry_ = samples - whole;
  fifo_.insert(fifo_.end(), static_cast<std::size_t>(whole), 0.0);
}

void AudioSource::FollowDevice(platform::Micros t) {
  const std::uint64_t generation = capture_->generation();
  if (generation != generation_) {
    generation_ = generation;
    const bool running = capture_->running();
    if (!running && !deviceAway_) {
      if (!held_.empty()) EndHold();
      deviceAway_ = true;
      awaitingAudio_ = true;
      const platform::Micros silent = capture_->silentBeforeLoss();
      awaySince_ = t - silent;
      report_("audio input '" + capture_->deviceName() + "' went away at " +
              platform::UtcMillisText(platform::WallClockNow() - silent) + "; the board hears silence until it comes back");
    } else if (running && deviceAway_) {
      // No more silence now: the new stream may have begun at any time since the last look.
      deviceAway_ = false;
      report_("audio input '" + capture_->deviceName() + "' is back at " + platform::UtcMillisText(platform::WallClockNow()) +
              " after " + Seconds(static_cast<double>(t - awaySince_) / 1e6) + " of silence");
    }
  }
  // Meanwhile silence keeps the board's time, trailing the clock as the audio did.
  if (awaitingAudio_) SilenceUntil(t - SilenceTrail());
}

}  // namespace board
