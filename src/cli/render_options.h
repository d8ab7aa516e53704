#pragma once
// The words of `quenmark render` turned into a render job.

#include <string>

#include "option_words.h"
#include "render.h"
#include "subcommand.h"

namespace cli {

// A word the command line does not take: what() says which and why.
using UsageError = options::OptionError;

struct RenderCommand {
  RenderJob Job;
  bool Quiet = false;
  bool Help = false;
};

// Throws UsageError.
RenderCommand ParseRenderArgs(const Args& args);
const char* RenderHelp();

}  // namespace cli
