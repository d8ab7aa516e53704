#include "option_words.h"

#include <optional>

namespace options {

SplitWords SplitOptions(const std::vector<std::string>& words,
                        const std::vector<OptionSpec>& specs) {
  SplitWords split;
  for (std::size_t i = 0; i < words.size(); ++i) {
    std::string word = words[i];
    // "--" ends the options: every word after it is one as it comes, even one starting with
    // '-' (a relative path such as "-station/day.log").
    if (word == "--") {
      split.positional.insert(split.positional.end(), words.begin() + i + 1, words.end());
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
      split.positional.push_back(words[i]);
      continue;
    }
    const OptionSpec* spec = nullptr;
    for (const OptionSpec& s : specs)
      if (word == s.name || (!s.alias.empty() && word == s.alias)) spec = &s;
    if (!spec) throw OptionError("unknown option " + word);
    if (!spec->takesValue) {
      if (attached) throw OptionError(word + " takes no value");
      split.options.push_back({spec, {}});
      continue;
    }
    if (!attached) {
      if (i + 1 >= words.size()) throw OptionError(word + " needs a value");
      attached = words[++i];
    }
    split.options.push_back({spec, *attached});
  }
  return split;
}

}  // namespace options
