/*
 * Splits the option text at its commas in one pass from left to right, checking the board's own
 * keys at once and keeping the others for ProgramOption. For a repeated key the last value counts
 * in both cases.
 */
#include "board_options.h"

#include <sstream>

namespace board {

std::optional<std::string> BoardOptions::ProgramOption(const std::string& key) const {
  std::optional<std::string> value;
  for (const auto& [k, v] : programOptions) {
    if (k == key) value = v;
  }
  return value;
}

bool ParseBoardOptions(const std::string& text, BoardOptions& options, std::string& error) {
  // Starts from the defaults; after an error, options holds the items before the bad one.
  options = BoardOptions{};
  std::istringstream items(text);
  std::string item;
  while (std::getline(items, item, ',')) {
    // Empty text, doubled commas and a trailing comma are accepted.
    if (item.empty()) continue;
    // Splits at the first '=', so "a=b=c" has the key "a" and the value "b=c". Without '=' the
    // whole item is the key.
    const std::size_t eq = item.find('=');
    const std::string key = item.substr(0, eq);
    const std::string value = eq == std::string::npos ? std::string() : item.substr(eq + 1);
    if (key.empty()) {
      error = "simulated board: option '" + item + "' has no name";
      return false;
    }
    if (key == "trace") {
      options.traceFile = value;
    } else if (key == "dump") {
      options.dumpFile = value;
    } else if (key == "answer") {
      if (value != "none" && value != "break") {
        error = "simulated board: answer= takes none or break, not '" + value + "'";
        return false;
      }
      options.answerHandshake = value == "break";
    } else if (key == "ack") {
      if (value != "none" && value != "byte") {
        error = "simulated board: ack= takes none or byte, not '" + value + "'";
        return false;
      }
      options.acknowledgeStart = value == "byte";
    } else if (key == "preloaded") {
      if (eq != std::string::npos) {
        error = "simulated board: preloaded takes no value";
        return false;
      }
      options.preloaded = true;
    } else {
      options.programOptions.emplace_back(key, value);
    }
  }
  return true;
}

}  // namespace board
