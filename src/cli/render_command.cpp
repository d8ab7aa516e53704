// quenmark render: a recording into dopplergram files.

#include "console.h"
#include "render.h"
#include "render_options.h"
#include "subcommand.h"

namespace cli {
namespace {

constexpr char kWho[] = "quenmark render";

class ConsoleListener final : public RenderListener {
 public:
  explicit ConsoleListener(Console& console) : console_(console) {}
  void Progress(double fraction) override { console_.Progress("render", fraction); }
  void Warning(const std::string& text) override { console_.Warning(kWho, text); }

 private:
  Console& console_;
};

}  // namespace

// Returns 0 for help or a finished render and 1 for refused arguments or a failed one;
// DayRenderProcess takes any exit status but 0 as a failure.
int RunRender(const Args& args, Console& console, const ProgramParts& /*parts*/) {
  RenderCommand command;
  try {
    command = ParseRenderArgs(args);
  } catch (const UsageError& e) {
    console.Error(kWho, std::string(e.what()) + " (quenmark render --help)");
    return 1;
  }
  if (command.Help) {
    console.Out(RenderHelp());
    return 0;
  }
  // Set before the listener is used, since its warnings and bar both depend on it; errors are
  // shown even when quiet.
  console.SetQuiet(command.Quiet);
  ConsoleListener listener(console);
  try {
    Render(command.Job, &listener);
  } catch (const RenderError& e) {
    console.Error(kWho, e.what());
    return 1;
  } catch (const std::exception& e) {
    console.Error(kWho, e.what());
    return 1;
  }
  // Only success needs this call: on the failure paths Error() ends the bar's line itself.
  console.ProgressDone();
  return 0;
}

}  // namespace cli
