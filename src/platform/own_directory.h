#pragma once
// Directories a program writes into unattended. Such a directory must be its own: were it
// another user's, or writable by other users, they could plant links, FIFOs or files under
// the names it writes and choose where its data goes.

#include <string>

namespace platform {

// True when `path` is a directory owned by the effective user and writable by nobody else
// (neither group nor others). Otherwise false with the one-line reason in `error`.
bool IsOwnDirectory(const std::string& path, std::string& error);

// Makes the directory `path` (its parent must exist), or takes the one that is there when
// it is a real directory of this user's: a symbolic link, any other file, or a directory
// of another user's is refused with the reason in `error`.
bool MakeOwnSubdirectory(const std::string& path, std::string& error);

}  // namespace platform
