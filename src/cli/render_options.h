#pragma once
// The words of `quenmark render` turned into a render job.

#include <stdexcept>
#include <string>

#include "render.h"
#include "subcommand.h"

namespace cli {

// A word the command line does not take: what() says which and why.
class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

struct RenderCommand {
  RenderJob Job;
  bool Quiet = false;
  bool Help = false;
};

// Throws UsageError.
RenderCommand ParseRenderArgs(const Args& args);
const char* RenderHelp();

}  // namespace cli
