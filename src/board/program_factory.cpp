#include "program_factory.h"

namespace board {

// No DSP program yet: a started board acknowledges and stays silent.
ProgramFactory MakeProgramFactory(const BoardOptions& /*options*/, platform::Clock& /*clock*/,
                                  std::string& /*error*/) {
  return {};
}

}  // namespace board
