/*
 * Turns the text of a signal option into the source that the board hears. The text is split at its
 * first colon into a name and its arguments; the name picks the kind of source, and numbers among
 * the arguments are checked before anything is built. Settings that do not fit in the text, such
 * as a card's channel or a receiver's keys, come in beside it and are copied into the options of
 * the live sources.
 */
#include "signal_source.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <optional>

#include "audio_source.h"
#include "front_end.h"
#include "printable_text.h"
#include "sdr_source.h"
#include "synthetic_sources.h"
#include "wav_source.h"

namespace board {
namespace {

// A device's report (lost audio, a card away), its name shown escaped.
void TellOnStderr(const std::string& line) {
  // The text goes in as an argument and not as the format, so a percent sign in a device's name
  // prints as it is.
  std::fprintf(stderr, "%s\n", texts::PrintableText(line).c_str());
}

// The number must take up the whole text: "12x" and "" both fail. from_chars also reads "inf" and
// "nan", which the isfinite test turns away.
std::optional<double> ParseNumber(const std::string& text) {
  double value = 0.0;
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  if (ec != std::errc() || ptr != end || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Reads the optional level after a source name; false with `error` filled when it is bad.
bool ParseLevel(const std::string& spec, const std::string& text, double& level,
                std::string& error) {
  const auto value = ParseNumber(text);
  if (!value || *value > 0.0) {
    error = "bad level '" + text + "' in signal '" + spec + "' (dB, at most 0)";
    return false;
  }
  level = *value;
  return true;
}

std::unique_ptr<SignalSource> MakeTone(const std::string& spec, const std::string& args,
                                       std::string& error) {
  // Without a colon, find gives npos and substr takes the whole text. "1000:-6" gives 1000 Hz at
  // -6 dB, while "1000:" has an empty level, which is an error and not the default.
  const auto colon = args.find(':');
  const std::string hzText = args.substr(0, colon);
  const auto hz = ParseNumber(hzText);
  if (!hz || *hz < 0.0 || *hz > kInputRate / 2) {
    error = "bad frequency '" + hzText + "' in signal '" + spec + "' (Hz, 0 to 4000)";
    return nullptr;
  }
  double level = kDefaultSourceLevel;
  if (colon != std::string::npos && !ParseLevel(spec, args.substr(colon + 1), level, error)) {
    return nullptr;
  }
  return std::make_unique<ToneSource>(*hz, level);
}

}  // namespace

std::unique_ptr<SignalSource> MakeSignalSource(const std::string& spec, std::string& error) {
  return MakeSignalSource(spec, SourceOptions{}, error);
}

std::unique_ptr<SignalSource> MakeSignalSource(const std::string& spec,
                                               const SourceOptions& options, std::string& error) {
  // Only the first colon splits, so a path or a tone's arguments may hold more: "tone:1000:-6"
  // leaves "1000:-6".
  const auto colon = spec.find(':');
  const std::string name = spec.substr(0, colon);
  const std::string args = colon == std::string::npos ? std::string() : spec.substr(colon + 1);
  // Kept apart from empty arguments: "noise" takes the default level, but "noise:" fails on its
  // empty one.
  const bool hasArgs = colon != std::string::npos;

  if (name == "demo" && !hasArgs) return std::make_unique<DemoSource>();
  if (name == "tone" && hasArgs) return MakeTone(spec, args, error);
  if (name == "noise") {
    double level = kDefaultSourceLevel;
    if (hasArgs && !ParseLevel(spec, args, level, error)) return nullptr;
    return std::make_unique<NoiseSource>(level);
  }
  if (name == "wav" && !args.empty()) return WavSource::Open(args, error);
  if (name == "audio") {
    AudioSourceOptions audio;
    audio.capture.device = args;
    audio.capture.channel = options.channel;
    audio.ppm = options.ppm;
    audio.waitForDevice = options.waitForDevice;
    return AudioSource::Open(
        audio, [](const std::string& line) { TellOnStderr(line); }, error);
  }
  if (name == "sdr" && !hasArgs) {
    sdr::ReceiverOptions receiver;
    if (!sdr::ParseReceiverOptions(options.receiverOptions, receiver, error)) return nullptr;
    receiver.waitForDevice = options.waitForDevice;
    return sdr::SdrSource::Open(
        receiver, [](const std::string& line) { TellOnStderr(line); }, error);
  }
  error = "unknown signal '" + spec +
          "' (use demo, tone:HZ[:DB], noise[:DB], wav:PATH, audio[:DEVICE] or sdr)";
  return nullptr;
}

}  // namespace board
