#include "day_render_process.h"

#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstring>
#include <utility>

extern char** environ;

namespace cli {

std::vector<std::string> DayRenderOptions(const station::CaptureConfig& config) {
  std::vector<std::string> options = {"--display-gain", std::to_string(config.displayGain * 10),
                                      "--interval", std::to_string(station::ColumnInterval(config))};
  if (!config.titleNote.empty()) options.insert(options.end(), {"--comment", station::TitleComment(config)});
  options.emplace_back("--quiet");
  return options;
}

DayRenderProcess::DayRenderProcess(std::string program, std::vector<std::string> options)
    : program_(std::move(program)), options_(std::move(options)) {}

DayRenderProcess::~DayRenderProcess() {
  // A render still running when the station stops is left to finish on its own; it is not
  // waited for, so that a stop is not held up by an hour of rendering.
}

std::vector<std::string> DayRenderProcess::Words(const std::string& log,
                                                 const std::string& picture) const {
  std::vector<std::string> words = {"quenmark", "render"};
  words.insert(words.end(), options_.begin(), options_.end());
  // "-o" takes the next word whatever it is, and "--" ends the options: a path that starts
  // with "-" (a relative output= such as "-station") stays a path.
  words.insert(words.end(), {"-o", picture, "--", log});
  return words;
}

station::FileError DayRenderProcess::Start(const std::string& log, const std::string& picture) {
  if (child_ > 0) return "a render is still running";
  std::vector<std::string> words = Words(log, picture);
  std::vector<char*> argv;
  for (std::string& w : words) argv.push_back(w.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (const int err = ::posix_spawn(&pid, program_.c_str(), nullptr, nullptr, argv.data(), environ))
    return "cannot start the render of " + log + ": " + std::strerror(err);
  child_ = pid;
  log_ = log;
  return std::nullopt;
}

std::optional<station::FileError> DayRenderProcess::Finished() {
  if (child_ <= 0) return station::FileError{};
  int status = 0;
  const pid_t done = ::waitpid(child_, &status, WNOHANG);
  if (done == 0) return std::nullopt;
  if (done < 0 && errno == EINTR) return std::nullopt;
  child_ = -1;
  if (done < 0)
    return station::FileError("the render of " + log_ + " was lost: " + std::strerror(errno));
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return station::FileError{};
  if (WIFEXITED(status))
    return station::FileError("the render of " + log_ + " failed (exit status " +
                              std::to_string(WEXITSTATUS(status)) + ")");
  return station::FileError("the render of " + log_ + " was ended by signal " +
                            std::to_string(WTERMSIG(status)));
}

}  // namespace cli
