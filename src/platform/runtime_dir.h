#pragma once
// The per-user runtime directory ($XDG_RUNTIME_DIR) that Qt keeps its session files in. A
// login session sets it up; a root shell, a container or a plain ssh session often has none,
// and then Qt makes one of its own under the temporary directory and warns at every start.
// The programs make that same directory themselves, checked as Qt would check it, and name
// it in the environment; what is wrong with it is said, not hidden.

#include <optional>
#include <string>
#include <sys/types.h>

namespace platform {

// The private directory tempDir + "/runtime-" + userName for the user uid: made with mode
// 0700 when missing, tightened to 0700 when it is ours but open to others. Its path, or
// nullopt and error when it is no directory of ours.
std::optional<std::string> PrepareRuntimeDir(const std::string& tempDir, uid_t uid,
                                             const std::string& userName, std::string& error);

// Sets XDG_RUNTIME_DIR to a prepared directory when it is unset or empty. False, with error
// saying why, when no directory could be prepared (Qt then goes its own way, and warns).
bool EnsureRuntimeDir(std::string& error);

}  // namespace platform
