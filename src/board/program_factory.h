#pragma once
// The factory of the program the simulated board runs after a start of our DSP program.

#include <optional>
#include <string>

#include "board_options.h"
#include "clock.h"
#include "running_program.h"
#include "signal_source.h"

namespace board {

// Makes the factory for a board with these options. On bad program options (signal=...)
// it fills `error`, and the board is not opened.
// `tap`, when set, sees every program's input; `source`, when set, makes what the program hears
// instead of the signal option.
ProgramFactory MakeProgramFactory(const BoardOptions& options, platform::Clock& clock,
                                  std::string& error, InputTap tap = {}, SourceMaker source = {});

// Why a board with these options could never open (a bad option, a sound file that is not
// there), found without opening a sound card or a receiver, which may be plugged in later;
// nullopt when it may open.
std::optional<std::string> ProgramOptionsProblem(const BoardOptions& options);

}  // namespace board
