#include "program_factory.h"

#include <memory>

#include "dsp_program.h"
#include "signal_source.h"

namespace board {

namespace {
constexpr const char* kDefaultSignal = "demo";
}

ProgramFactory MakeProgramFactory(const BoardOptions& options, platform::Clock& /*clock*/,
                                  std::string& error) {
  for (const auto& [key, value] : options.programOptions) {
    if (key != "signal") {
      error = "simulated board: unknown option '" + key + "'";
      return {};
    }
  }
  const std::string spec = options.ProgramOption("signal").value_or(kDefaultSignal);
  // Built now, so that a bad signal or an unreadable file stops the port from opening.
  std::string why;
  auto checked = MakeSignalSource(spec, why);
  if (!checked) {
    error = "simulated board: " + why;
    return {};
  }
  auto firstSource = std::make_shared<std::unique_ptr<SignalSource>>(std::move(checked));
  return [spec, firstSource](platform::Micros startTime) -> std::unique_ptr<RunningProgram> {
    // Every start hears its signal from the beginning; the first uses the source checked above.
    std::unique_ptr<SignalSource> source = std::move(*firstSource);
    if (!source) {
      std::string ignored;
      source = MakeSignalSource(spec, ignored);
      if (!source) return nullptr;  // the file went away: the board stays silent
    }
    return std::make_unique<DspProgram>(std::move(source), startTime);
  };
}

}  // namespace board
