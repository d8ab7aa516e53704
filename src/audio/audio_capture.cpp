#include "audio_capture.h"

#include <alsa/asoundlib.h>
#include <jack/jack.h>
#include <portaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>

namespace board {

namespace {

// Rates tried in turn: the common native ones first, then whatever the device prefers.
constexpr double kPreferredRates[] = {48000.0, 44100.0};

platform::Micros SteadyNow() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::int64_t WallNow() {
  return std::chrono::duration_cast<std::chrono::microseconds>(
             std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Device enumeration probes every device ALSA and JACK know of, and both libraries print a
// line for each one that is not there: on most machines, dozens. What matters is reported
// by PortAudio's results.
void QuietAlsa(const char*, int, const char*, int, const char*, ...) {}
void QuietJack(const char*) {}

std::string PortAudioError(PaError code);

// PortAudio's ALSA host lists the devices that ALSA's configuration names, and when that names
// neither a "default" nor a "dmix" device and every other device it names opens, it fails an
// assertion and the process aborts. A configuration file that is missing or empty does it (as
// one is for a moment while it is rewritten, say when a sound server restarts), and so does one
// that names only a sound server, while it runs. So ALSA's configuration is read here first and
// such a one refused: PortAudio reads it itself only when none is read yet (and lets it go when
// it stops), so it then lists the devices from this same reading.
bool StartPortAudio(std::string& error) {
  snd_lib_error_set_handler(&QuietAlsa);
  jack_set_error_function(&QuietJack);
  jack_set_info_function(&QuietJack);
  snd_config_t* device = nullptr;
  if (snd_config_update() < 0 || snd_config == nullptr ||
      (snd_config_search(snd_config, "pcm.default", &device) < 0 &&
       snd_config_search(snd_config, "pcm.dmix", &device) < 0)) {
    error = "cannot start the audio library: ALSA's configuration defines no 'default' audio "
            "device";
    return false;
  }
  const PaError code = Pa_Initialize();
  if (code != paNoError) {
    error = "cannot start the audio library: " + PortAudioError(code);
    return false;
  }
  return true;
}

std::vector<AudioDevice> Inputs() {
  std::vector<AudioDevice> inputs;
  const int count = Pa_GetDeviceCount();
  for (int i = 0; i < count; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (info == nullptr || info->maxInputChannels <= 0) continue;
    const PaHostApiInfo* api = Pa_GetHostApiInfo(info->hostApi);
    inputs.push_back({i, info->name, api ? api->name : "?", info->maxInputChannels,
                      info->defaultSampleRate});
  }
  return inputs;
}

std::optional<int> DefaultInput() {
  const PaDeviceIndex d = Pa_GetDefaultInputDevice();
  if (d == paNoDevice) return std::nullopt;
  return d;
}

std::string PortAudioError(PaError code) {
  std::string text = Pa_GetErrorText(code);
  if (code == paUnanticipatedHostError) {
    const PaHostErrorInfo* host = Pa_GetLastHostErrorInfo();
    if (host != nullptr && host->errorText != nullptr) text += std::string(": ") + host->errorText;
  }
  return text;
}

int OnStream(const void* input, void*, unsigned long frames, const PaStreamCallbackTimeInfo* time,
             PaStreamCallbackFlags flags, void* self) {
  static_cast<AudioCapture*>(self)->OnAudio(static_cast<const float*>(input), frames,
                                            time ? time->inputBufferAdcTime : 0.0,
                                            (flags & paInputOverflow) != 0);
  return paContinue;
}

void OnStreamEnd(void* self) {
  static_cast<AudioCapture*>(self)->OnStreamFinished();
}

}  // namespace

bool ListAudioInputs(std::vector<AudioDevice>& inputs, std::optional<int>& defaultNumber,
                     std::string& error) {
  if (!StartPortAudio(error)) return false;
  inputs = Inputs();
  defaultNumber = DefaultInput();
  Pa_Terminate();
  return true;
}

std::unique_ptr<AudioCapture> AudioCapture::Open(const AudioCaptureOptions& options,
                                                 std::string& error) {
  return Start(options, false, error);
}

std::unique_ptr<AudioCapture> AudioCapture::OpenOrWait(const AudioCaptureOptions& options,
                                                       std::string& error) {
  return Start(options, true, error);
}

std::unique_ptr<AudioCapture> AudioCapture::Start(const AudioCaptureOptions& options, bool wait,
                                                  std::string& error) {
  std::unique_ptr<AudioCapture> capture(new AudioCapture(options));
  if (!capture->TryOpen(error) && !wait) return nullptr;
  capture->deviceName_ = capture->running() ? capture->openedName_
                         : options.device.empty() ? std::string("default")
                                                  : options.device;
  capture->watcher_ = std::thread(&AudioCapture::Watch, capture.get());
  return capture;
}

AudioCapture::AudioCapture(const AudioCaptureOptions& options)
    : options_(options),
      channel_(options.channel - 1),
      ring_(static_cast<std::size_t>(
                std::max(2.0, std::ceil(options.ringSeconds * kAudioBlocksPerSecond))),
            kRingBlockFrames) {}

AudioCapture::~AudioCapture() {
  if (watcher_.joinable()) {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    wake_.notify_all();
    watcher_.join();
  }
  CloseStream();
  if (initialised_) Pa_Terminate();
}

bool AudioCapture::OpenStream(const AudioDevice& device, std::string& error) {
  const PaDeviceInfo* info = Pa_GetDeviceInfo(device.number);
  if (info == nullptr) {
    error = "the audio input '" + device.name + "' is gone";
    return false;
  }
  // At least two channels where there are, so that the first is not a mix of them all.
  channels_ = std::max(options_.channel, std::min(2, device.inputChannels));
  PaStreamParameters input{};
  input.device = device.number;
  input.channelCount = channels_;
  input.sampleFormat = paFloat32;
  input.suggestedLatency = info->defaultHighInputLatency;
  double rate = 0;
  for (double r : kPreferredRates) {
    if (Pa_IsFormatSupported(&input, nullptr, r) == paFormatIsSupported) {
      rate = r;
      break;
    }
  }
  if (rate == 0) rate = info->defaultSampleRate;
  const auto framesPerCallback =
      static_cast<unsigned long>(std::lround(rate / kAudioCallbacksPerSecond));
  rate_.store(rate, std::memory_order_release);
  ring_.Restart();
  PaStream* stream = nullptr;
  PaError code = Pa_OpenStream(&stream, &input, nullptr, rate, framesPerCallback,
                               paClipOff | paDitherOff, &OnStream, this);
  if (code == paNoError) {
    code = Pa_SetStreamFinishedCallback(stream, &OnStreamEnd);
    if (code == paNoError) {
      lastAudio_.store(SteadyNow());
      {
        std::lock_guard lock(mutex_);
        streamFinished_ = false;
      }
      code = Pa_StartStream(stream);
    }
    if (code != paNoError) Pa_CloseStream(stream);
  }
  if (code != paNoError) {
    error = "cannot open the audio input '" + device.name + "' at " +
            std::to_string(std::lround(rate)) + " samples/s: " + PortAudioError(code);
    return false;
  }
  stream_ = stream;
  running_.store(true, std::memory_order_release);
  return true;
}

void AudioCapture::CloseStream() {
  if (stream_ == nullptr) return;
  Pa_AbortStream(stream_);
  Pa_CloseStream(stream_);
  stream_ = nullptr;
  // The end that closing makes is no loss.
  std::lock_guard lock(mutex_);
  streamFinished_ = false;
}

void AudioCapture::OnStreamFinished() {
  {
    std::lock_guard lock(mutex_);
    streamFinished_ = true;
  }
  wake_.notify_all();
}

void AudioCapture::Watch() {
  // Asleep while the stream runs: the audio library tells when it ends. The lock is held only
  // to wait, since closing a stream calls OnStreamFinished on the library's thread.
  platform::Micros nextTry = 0;
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      if (running_.load()) {
        wake_.wait(lock, [this] { return stop_ || streamFinished_; });
      } else {
        wake_.wait_for(lock, std::chrono::microseconds(std::max<platform::Micros>(
                                 nextTry - SteadyNow(), 0)),
                       [this] { return stop_; });
      }
      if (stop_) break;
    }
    if (running_.load()) {
      // The stream ended on its own: the device went away (unplugged, or its server stopped).
      CloseStream();
      silentBeforeLoss_.store(std::max<platform::Micros>(0, SteadyNow() - lastAudio_.load()));
      running_.store(false, std::memory_order_release);
      generation_.fetch_add(1, std::memory_order_acq_rel);
      nextTry = SteadyNow() + options_.reopenInterval;
    } else if (SteadyNow() >= nextTry) {
      nextTry = SteadyNow() + options_.reopenInterval;
      std::string ignored;
      if (TryOpen(ignored)) generation_.fetch_add(1, std::memory_order_acq_rel);
    }
  }
}

bool AudioCapture::TryOpen(std::string& error) {
  // PortAudio learns the devices only when it starts: start it afresh to see one come back.
  if (initialised_) Pa_Terminate();
  initialised_ = StartPortAudio(error);
  if (!initialised_) return false;
  std::optional<AudioDevice> device;
  if (openedName_.empty()) {
    device = ChooseAudioDevice(Inputs(), DefaultInput(), options_.device, error);
  } else {
    // The device opened before, by its name, which outlives its number.
    for (const auto& d : Inputs()) {
      if (d.name == openedName_) device = d;
    }
    if (!device) error = "the audio input '" + openedName_ + "' is not there";
  }
  if (!device) return false;
  if (options_.channel > device->inputChannels) {
    error = "the audio input '" + device->name + "' has " +
            std::to_string(device->inputChannels) + " channel(s), not channel " +
            std::to_string(options_.channel);
    return false;
  }
  if (!OpenStream(*device, error)) return false;
  openedName_ = device->name;
  return true;
}

void AudioCapture::OnAudio(const float* input, unsigned long frames, double adcTime,
                           bool overflow) {
  lastAudio_.store(SteadyNow(), std::memory_order_relaxed);
  const double rate = rate_.load(std::memory_order_relaxed);
  // When this block was sampled [s]: as the driver says, or else as it arrives.
  const double adc = adcTime > 0 ? adcTime
                                 : static_cast<double>(SteadyNow()) / 1e6 -
                                       static_cast<double>(frames) / rate;
  ring_.Take(input, frames, channels_, channel_, adc, rate, overflow, WallNow(), SteadyNow());
}

}  // namespace board
