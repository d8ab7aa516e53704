#pragma once
// quenmark's subcommands: a name, a line of summary and the function that runs it with the
// words after the name. The table is subcommands.def.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "device_factory.h"

namespace board {
class SignalSource;
}

namespace cli {

class Console;

using Args = std::vector<std::string>;

// What the program hands its subcommands besides the words: the simulated board behind a
// "sim" port (the program links the board library; this library does not), and why given
// options of it could never open (nullopt when they may).
struct ProgramParts {
  platform::SimulatedBoardOpener simulatedBoard;
  std::function<std::optional<std::string>(const std::string& options)> simulatedBoardProblem;
  // The same board whose program hands every block of its input to the tap (with the board
  // time of its first sample): a station's Digital RF days are made from it.
  using InputTap = std::function<void(platform::Micros firstInputTime, const double* samples, std::size_t n)>;
  std::function<platform::SimulatedBoardOpener(InputTap)> tappedSimulatedBoard;
  // The board that hears what the subcommand hands it (a new source at every start of its
  // program): a station of several channels gives each channel's board one channel of the
  // receiver they share.
  using SourceMaker = std::function<std::unique_ptr<board::SignalSource>()>;
  std::function<platform::SimulatedBoardOpener(SourceMaker)> simulatedBoardFrom;
};

using SubcommandRun = int (*)(const Args& args, Console& console, const ProgramParts& parts);

#define QM_SUBCOMMAND(name, Name, summary) \
  int Run##Name(const Args& args, Console& console, const ProgramParts& parts);
#include "subcommands.def"
#undef QM_SUBCOMMAND

struct Subcommand {
  std::string_view Name;
  std::string_view Summary;
  SubcommandRun Run;
};

const std::vector<Subcommand>& Subcommands();
const Subcommand* FindSubcommand(std::string_view name);
// "usage: quenmark SUBCOMMAND [OPTIONS]" and one line per subcommand.
std::string Usage();

// quenmark's main: argv[1] names the subcommand; the exit code.
int RunQuenmark(const Args& argv, Console& console, const ProgramParts& parts);

}  // namespace cli
