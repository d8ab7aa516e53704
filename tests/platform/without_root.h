#pragma once
// Runs a check in a child process that has given up root's rights, so that a refusal which
// needs an unprivileged user can be tested when the suite runs as root.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <functional>

namespace testsupport {

constexpr uid_t kNobody = 65534;

// The check's verdict from the child: true when it held. In a process that is not root the
// check runs in place.
inline bool HoldsWithoutRoot(const std::function<bool()>& check) {
  if (geteuid() != 0) return check();
  const pid_t pid = fork();
  if (pid == 0) {
    if (setgid(kNobody) != 0 || setuid(kNobody) != 0) _exit(2);
    _exit(check() ? 0 : 1);
  }
  if (pid < 0) return false;
  int status = 0;
  if (waitpid(pid, &status, 0) != pid) return false;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

}  // namespace testsupport
