/*
 * Writes a subcommand's output to one stream and its errors, warnings and progress bar to another,
 * flushing after each write. The methods share shownPercent_, the percentage now on the bar's
 * line. Those that put a message on err_ call ProgressDone() first, so the message starts on a new
 * line instead of at the bar's end. Out() leaves the bar as it is.
 */
#include "console.h"

#include <unistd.h>

#include <algorithm>

#include "printable_text.h"

namespace cli {
namespace {
constexpr int kBarWidth = 40;  // [characters]
}

Console::Console(std::FILE* out, std::FILE* err, bool errIsTerminal, std::string_view version)
    : out_(out), err_(err), errIsTerminal_(errIsTerminal), version_(version) {}

Console Console::Standard(std::string_view version) {
  return Console(stdout, stderr, ::isatty(STDERR_FILENO) == 1, version);
}

void Console::Out(const std::string& text) {
  std::fputs(text.c_str(), out_);
  std::fflush(out_);
}

void Console::Error(std::string_view who, const std::string& text) {
  ProgressDone();
  // One line whatever the text holds: a newline or an escape sequence from an argument or a
  // file must not forge a line in the journal or reach the terminal.
  std::fprintf(err_, "%.*s: %s\n", static_cast<int>(who.size()), who.data(),
               texts::PrintableText(text).c_str());
  std::fflush(err_);
}

void Console::ErrorText(const std::string& text) {
  ProgressDone();
  std::fputs(text.c_str(), err_);
  std::fflush(err_);
}

void Console::Warning(std::string_view who, const std::string& text) {
  if (quiet_) return;
  ProgressDone();
  std::fprintf(err_, "%.*s: warning: %s\n", static_cast<int>(who.size()), who.data(),
               texts::PrintableText(text).c_str());
  std::fflush(err_);
}

void Console::Progress(std::string_view what, double fraction) {
  if (!ShowsProgress()) return;
  const int percent = std::clamp(static_cast<int>(fraction * 100.0), 0, 100);
  if (percent == shownPercent_) return;
  shownPercent_ = percent;
  // Both steps round down: 0.5 gives 50 percent and 20 of the 40 cells, 0.999 gives 99 and 39, so
  // the last cell fills only at 100.
  const int filled = percent * kBarWidth / 100;
  std::fprintf(err_, "\r%.*s [%s%s] %3d%%", static_cast<int>(what.size()), what.data(),
               std::string(static_cast<std::size_t>(filled), '#').c_str(),
               std::string(static_cast<std::size_t>(kBarWidth - filled), ' ').c_str(), percent);
  std::fflush(err_);
}

// Writes nothing while no bar is shown, so callers need not check. The reset to -1 lets the next
// Progress() draw again even at the same percentage.
void Console::ProgressDone() {
  if (shownPercent_ < 0) return;
  shownPercent_ = -1;
  std::fputs("\n", err_);
  std::fflush(err_);
}

}  // namespace cli
