#pragma once
// morstel's main program, apart from the process: arguments in, lines out, an exit code back.
// The ports and the clock are given, so a test runs it in-process on a virtual clock.

#include <ostream>
#include <string>
#include <vector>

#include "clock.h"
#include "port_io.h"

namespace dosloader {

constexpr int kExitOk = 0;
constexpr int kExitFailure = 1;

// args without the program name. Load lines and "EVM running" go to `out`; a refused command
// line or a port that cannot be had is one line on `err`, before the board is touched.
int RunMorstel(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               platform::PortIo& io, platform::Clock& clock);

}  // namespace dosloader
