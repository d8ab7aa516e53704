#pragma once
// A program the test runs as a process of its own: started with its output in files, waited
// for within a guard (and killed past it), so that a hung program fails the test.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quenmark::testing {

// Starts words[0] with words as its arguments, stdout and stderr into the files named, the
// environment variables given set on top of the test's own. With ownGroup it leads a process
// group of its own, so that what it starts can be ended with it (ProcessGroupGuard).
inline pid_t StartProcess(std::vector<std::string> words, const std::string& outFile,
                          const std::string& errFile,
                          const std::vector<std::pair<std::string, std::string>>& env = {},
                          bool ownGroup = false) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    if (ownGroup) ::setpgid(0, 0);
    ::dup2(::open(outFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 1);
    ::dup2(::open(errFile.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), 2);
    std::vector<char*> argv;
    for (std::string& w : words) argv.push_back(w.data());
    argv.push_back(nullptr);
    for (const auto& [name, value] : env) ::setenv(name.c_str(), value.c_str(), 1);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  if (ownGroup && pid > 0) ::setpgid(pid, pid);  // either side may come first
  return pid;
}

// The exit code, or -1 when it did not end within the guard (then it is killed) or was killed.
inline int WaitForProcess(pid_t pid, std::chrono::seconds guard = std::chrono::seconds(30)) {
  const auto end = std::chrono::steady_clock::now() + guard;
  int status = 0;
  while (::waitpid(pid, &status, WNOHANG) == 0) {
    if (std::chrono::steady_clock::now() > end) {
      ::kill(pid, SIGKILL);
      ::waitpid(pid, &status, 0);
      return -1;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Ends a process started with ownGroup, and every process of its group, when the test leaves
// the scope without having waited for it (an assertion failed on the way).
class ProcessGroupGuard {
 public:
  explicit ProcessGroupGuard(pid_t pid) : pid_(pid) {}
  ~ProcessGroupGuard() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGKILL);
    int status = 0;
    if (::waitpid(pid_, &status, WNOHANG) == 0) ::waitpid(pid_, &status, 0);
  }
  ProcessGroupGuard(const ProcessGroupGuard&) = delete;
  ProcessGroupGuard& operator=(const ProcessGroupGuard&) = delete;
  // The process has been waited for: its group (children it left behind) is still ended.
  void Waited() {
    if (pid_ > 0) ::kill(-pid_, SIGKILL);
    pid_ = -1;
  }

 private:
  pid_t pid_;
};

}  // namespace quenmark::testing
