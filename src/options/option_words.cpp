#include "option_words.h"

#include <optional>

namespace options {

namespace {

// The grammar once: `other` gets each word that is no option of `specs` (nullptr: such a
// word that looks like an option is refused).
std::vector<OptionWord> ReadOptions(const std::vector<std::string>& words,
                                    const std::vector<OptionSpec>& specs,
                                    std::vector<std::string>& positional,
                                    std::vector<std::string>* other) {
  std::vector<OptionWord> options;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string word = words[i];
    // "--" ends the options: every word after it is one as it comes, even one starting with
    // '-' (a relative path such as "-station/day.log").
    if (word == "--") {
      // Words handed on to another reader keep their "--", which that reader then sees.
      if (other) {
        other->insert(other->end(), words.begin() + i, words.end());
      } else {
        positional.insert(positional.end(), words.begin() + i + 1, words.end());
      }
      break;
    }
    std::optional<std::string> attached;
    if (word.rfind("--", 0) == 0) {
      if (const std::size_t eq = word.find('='); eq != std::string::npos) {
        attached = word.substr(eq + 1);
        word.resize(eq);
      }
    }
    // A lone "-" is a word (a file name, as for many programs), not an option.
    if (word.size() < 2 || word[0] != '-') {
      (other ? *other : positional).push_back(words[i]);
      continue;
    }
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& s : specs)
      if (word == s.name || (!s.alias.empty() && word == s.alias)) spec = &s;
    if (!spec) {
      if (!other) throw OptionError("unknown option " + word);
      other->push_back(words[i]);
      continue;
    }
    if (!spec->takesValue) {
      if (attached) throw OptionError(word + " takes no value");
      options.push_back({spec, {}});
      continue;
    }
    if (!attached) {
      if (i + 1 >= words.size()) throw OptionError(word + " needs a value");
      attached = words[++i];
    }
    options.push_back({spec, *attached});
  }
  return options;
}

}  // namespace

SplitWords SplitOptions(const std::vector<std::string>& words,
                        const std::vector<OptionSpec>& specs) {
  SplitWords split;
  split.options = ReadOptions(words, specs, split.positional, nullptr);
  return split;
}

PickedWords PickOptions(const std::vector<std::string>& words,
                        const std::vector<OptionSpec>& specs) {
  PickedWords picked;
  std::vector<std::string> none;
  picked.options = ReadOptions(words, specs, none, &picked.rest);
  return picked;
}

}  // namespace options
