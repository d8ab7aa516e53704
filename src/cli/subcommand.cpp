/*
 * Looks up argv[1] in a table generated from subcommands.def and runs the function found there;
 * the usage text is built from the same table, so one new entry reaches both.
 */
#include "subcommand.h"

#include "console.h"

namespace cli {

const std::vector<Subcommand>& Subcommands() {
  static const std::vector<Subcommand> kTable = {
#define QM_SUBCOMMAND(name, Name, summary) {#name, summary, &Run##Name},
#include "subcommands.def"
#undef QM_SUBCOMMAND
  };
  return kTable;
}

const Subcommand* FindSubcommand(std::string_view name) {
  for (const Subcommand& s : Subcommands())
    if (s.Name == name) return &s;
  return nullptr;
}

std::string Usage() {
  // The padding lines up the summaries: a name of 6 letters gets 4 spaces, and one of 9 or more
  // still gets one.
  std::string text = "usage: quenmark SUBCOMMAND [OPTIONS]  (quenmark SUBCOMMAND --help)\n";
  for (const Subcommand& s : Subcommands())
    text += "  " + std::string(s.Name) + std::string(10 - std::min<std::size_t>(s.Name.size(), 9), ' ') +
            std::string(s.Summary) + "\n";
  return text;
}

int RunQuenmark(const Args& argv, Console& console, const ProgramParts& parts) {
  if (argv.size() < 2) {
    console.Error("quenmark", "no subcommand given");
    console.ErrorText(Usage());
    return 1;
  }
  const std::string& name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    console.Out(Usage());
    return 0;
  }
  if (name == "--version") {
    console.Out("quenmark " + std::string(console.Version()) + "\n");
    return 0;
  }
  const Subcommand* s = FindSubcommand(name);
  if (!s) {
    console.Error("quenmark", "unknown subcommand \"" + name + "\"");
    console.ErrorText(Usage());
    return 1;
  }
  // Run sees only the words after the subcommand's name; the size check at the top keeps begin() +
  // 2 within the vector.
  return s->Run(Args(argv.begin() + 2, argv.end()), console, parts);
}

}  // namespace cli
