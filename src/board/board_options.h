#pragma once
// Options of the simulated board, the text after "sim:" in a device string: comma-separated
// key=value items. The board's own keys are below; every other key is kept, in order, for
// the program the board runs after a start (a signal source, for instance).

#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace board {

struct BoardOptions {
  std::string traceFile;         // trace=FILE: every line event, one a line
  std::string dumpFile;          // dump=FILE: the written memory when the device closes
  bool answerHandshake = true;   // answer=none: no break after the rate value
  bool acknowledgeStart = true;  // ack=none: no byte after the start command, nothing runs
  bool preloaded = false;        // preloaded: our DSP program loaded and running from the start
  std::vector<std::pair<std::string, std::string>> programOptions;  // the other keys

  // The last value given for a key the board passes on, if any.
  std::optional<std::string> ProgramOption(const std::string& key) const;
};

// False with a message for a value the board cannot take (answer=maybe) or an item
// without a key ("=x").
bool ParseBoardOptions(const std::string& text, BoardOptions& options, std::string& error);

}  // namespace board
