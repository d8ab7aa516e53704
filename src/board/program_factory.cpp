#include "program_factory.h"

#include <charconv>
#include <cmath>
#include <memory>

#include "dsp_program.h"
#include "sdr_source.h"
#include "signal_source.h"

namespace board {

namespace {

constexpr const char* kDefaultSignal = "demo";
constexpr int kMaxChannel = 64;
constexpr double kMaxPpm = 10000.0;  // [ppm] beyond this it is not a clock error

template <typename T>
bool ParseWhole(const std::string& text, T& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end;
}

// channel= and ppm=, which only a sound card input takes.
bool ParseSourceOptions(const BoardOptions& options, const std::string& spec,
                        SourceOptions& source, std::string& error) {
  const bool audio = spec == "audio" || spec.rfind("audio:", 0) == 0;
  for (const char* key : {"channel", "ppm"}) {
    if (options.ProgramOption(key) && !audio) {
      error = std::string("simulated board: ") + key + "= is for signal=audio only";
      return false;
    }
  }
  if (const auto text = options.ProgramOption("channel")) {
    if (!ParseWhole(*text, source.channel) || source.channel < 1 ||
        source.channel > kMaxChannel) {
      error = "simulated board: bad channel '" + *text + "' (1 for the first)";
      return false;
    }
  }
  if (const auto text = options.ProgramOption("ppm")) {
    if (!ParseWhole(*text, source.ppm) || !std::isfinite(source.ppm) ||
        std::abs(source.ppm) > kMaxPpm) {
      error = "simulated board: bad ppm '" + *text + "' (parts per million, -10000 to 10000)";
      return false;
    }
  }
  return true;
}

// The source's options from the board's: false with `error` for one the source cannot take.
bool ReadProgramOptions(const BoardOptions& options, const std::string& spec,
                        SourceOptions& sourceOptions, std::string& error) {
  if (spec == "sdr") {
    // A receiver's keys, and every other key for the device itself.
    for (const auto& item : options.programOptions) {
      if (item.first != "signal") sourceOptions.receiverOptions.push_back(item);
    }
    return true;
  }
  for (const auto& [key, value] : options.programOptions) {
    if (key != "signal" && key != "channel" && key != "ppm") {
      error = "simulated board: unknown option '" + key + "'";
      return false;
    }
  }
  return ParseSourceOptions(options, spec, sourceOptions, error);
}

}  // namespace

std::optional<std::string> ProgramOptionsProblem(const BoardOptions& options) {
  const std::string spec = options.ProgramOption("signal").value_or(kDefaultSignal);
  SourceOptions sourceOptions;
  std::string error;
  if (!ReadProgramOptions(options, spec, sourceOptions, error)) return error;
  // A sound card or a receiver may be plugged in later: only their options are read.
  if (spec == "sdr") {
    sdr::ReceiverOptions receiver;
    if (!sdr::ParseReceiverOptions(sourceOptions.receiverOptions, receiver, error))
      return "simulated board: " + error;
    return std::nullopt;
  }
  if (spec == "audio" || spec.rfind("audio:", 0) == 0) return std::nullopt;
  // The others cost nothing to make (a sound file is opened and read, no more).
  if (!MakeSignalSource(spec, sourceOptions, error)) return "simulated board: " + error;
  return std::nullopt;
}

ProgramFactory MakeProgramFactory(const BoardOptions& options, platform::Clock& /*clock*/,
                                  std::string& error, InputTap tap, SourceMaker given) {
  if (given) {
    return [given, tap](platform::Micros startTime) -> std::unique_ptr<RunningProgram> {
      std::unique_ptr<SignalSource> source = given();
      if (!source) return nullptr;
      return std::make_unique<DspProgram>(std::move(source), startTime, tap);
    };
  }
  const std::string spec = options.ProgramOption("signal").value_or(kDefaultSignal);
  SourceOptions sourceOptions;
  if (!ReadProgramOptions(options, spec, sourceOptions, error)) return {};
  // Built now, so that a bad signal or an unreadable file stops the port from opening.
  std::string why;
  auto checked = MakeSignalSource(spec, sourceOptions, why);
  if (!checked) {
    error = "simulated board: " + why;
    return {};
  }
  auto firstSource = std::make_shared<std::unique_ptr<SignalSource>>(std::move(checked));
  return [spec, sourceOptions, firstSource, tap](platform::Micros startTime) -> std::unique_ptr<RunningProgram> {
    // Every start hears its signal from the beginning; the first uses the source checked above.
    std::unique_ptr<SignalSource> source = std::move(*firstSource);
    if (!source) {
      std::string ignored;
      SourceOptions later = sourceOptions;
      later.waitForDevice = true;  // a card unplugged for now is silence until it comes back
      source = MakeSignalSource(spec, later, ignored);
      if (!source) return nullptr;  // the file went away: the board stays silent
    }
    return std::make_unique<DspProgram>(std::move(source), startTime, tap);
  };
}

}  // namespace board
