#pragma once
// The grammar of every quenmark subcommand's words: "--name VALUE" or "--name=VALUE" for an
// option that takes a value, "--name" alone for one that does not, a short alias ("-o") for
// some, and the other words as they come; after "--" every word is one as it comes. What the
// values mean is the subcommand's.

#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace options {

// A word the grammar does not take: what() says which and why, in one line.
class OptionError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct OptionSpec {
  std::string_view name;   // "--centre"
  bool takesValue = true;
  std::string_view alias;  // "-o"; empty for none
};

struct OptionWord {
  const OptionSpec* spec;
  std::string value;  // empty for an option without one
};

struct SplitWords {
  std::vector<OptionWord> options;      // in the order given
  std::vector<std::string> positional;  // the words that are no option
};

// Throws OptionError: "unknown option --colour", "--span needs a value",
// "--axis takes no value".
SplitWords SplitOptions(const std::vector<std::string>& words, const std::vector<OptionSpec>& specs);

// For a reader that takes its own options out of words meant for several (capture's
// --upload-* options): the options of `specs`, read as SplitOptions reads them, and every
// other word in order, for the next reader. Throws OptionError for one of its own options
// without its value.
struct PickedWords {
  std::vector<OptionWord> options;
  std::vector<std::string> rest;
};
PickedWords PickOptions(const std::vector<std::string>& words, const std::vector<OptionSpec>& specs);

}  // namespace options
