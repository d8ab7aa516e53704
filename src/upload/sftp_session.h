#pragma once
// The network's server through libssh: an SSH connection whose host key must be the one in
// the configured known_hosts file (unknown or changed: refused before anything is sent), a
// login with the station's private key only (no agent, no password, no ~/.ssh), and SFTP on
// it. Nothing of the user's own ssh configuration is read.

#include <memory>

#include "remote_files.h"
#include "upload_config.h"

namespace upload {

inline constexpr long kSftpTimeoutSeconds = 20;  // [s] for any one reply of the server

// Connects and logs in; throws UploadFailure.
std::unique_ptr<RemoteFiles> OpenSftpSession(const UploadConfig& config);

}  // namespace upload
