#pragma once
// What a subcommand tells the user: errors and warnings on stderr, one line each and named
// after the subcommand; output on stdout; a progress bar on stderr while it runs, only when
// stderr is a terminal and the user did not ask for quiet.

#include <cstdio>
#include <string>
#include <string_view>

namespace cli {

class Console {
 public:
  // Streams and whether err is a terminal are given, so that tests can capture them.
  Console(std::FILE* out, std::FILE* err, bool errIsTerminal, std::string_view version);
  // The process's stdout and stderr.
  static Console Standard(std::string_view version);

  void Out(const std::string& text);
  // "quenmark render: text"
  void Error(std::string_view who, const std::string& text);
  // The program's own text (a usage) on the error stream, as it stands.
  void ErrorText(const std::string& text);
  // "quenmark render: warning: text"; not shown when quiet.
  void Warning(std::string_view who, const std::string& text);
  void SetQuiet(bool quiet) { quiet_ = quiet; }
  bool Quiet() const { return quiet_; }

  // A bar redrawn in place when the shown percentage changes; Done() ends its line.
  void Progress(std::string_view what, double fraction);
  void ProgressDone();
  std::string_view Version() const { return version_; }

 private:
  bool ShowsProgress() const { return errIsTerminal_ && !quiet_; }

  std::FILE* out_;
  std::FILE* err_;
  bool errIsTerminal_;
  std::string version_;
  bool quiet_ = false;
  int shownPercent_ = -1;  // -1: no bar on the line
};

}  // namespace cli
