#pragma once
// The factory of the program the simulated board runs after a start of our DSP program.

#include <string>

#include "board_options.h"
#include "clock.h"
#include "running_program.h"
#include "signal_source.h"

namespace board {

// Makes the factory for a board with these options. On bad program options (signal=...)
// it fills `error`, and the board is not opened.
// `tap`, when set, sees every program's input.
ProgramFactory MakeProgramFactory(const BoardOptions& options, platform::Clock& clock,
                                  std::string& error, InputTap tap = {});

}  // namespace board
