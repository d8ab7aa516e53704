/*
 * Opens an SSH connection through libssh and offers SFTP on it as the RemoteFiles interface.
 * OpenSftpSession works in a fixed order: local files, session options, connection, host key,
 * login, SFTP start. A stage that fails throws UploadFailure with its own kind, and the owning
 * pointers release what was opened so far. The resulting SftpFiles owns session and channel; the
 * SftpFile handles it gives out refer back to it, so they must be gone before it is destroyed.
 */
#include "sftp_session.h"

#include <fcntl.h>
#include <libssh/libssh.h>
#include <libssh/sftp.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace upload {
namespace {

// This also runs when OpenSftpSession throws halfway, so a refused host key or login ends the
// connection before the session is freed.
struct SessionFree {
  void operator()(ssh_session s) const {
    ssh_disconnect(s);
    ssh_free(s);
  }
};
struct SftpFree {
  void operator()(sftp_session s) const { sftp_free(s); }
};
struct KeyFree {
  void operator()(ssh_key k) const { ssh_key_free(k); }
};
using Session = std::unique_ptr<ssh_session_struct, SessionFree>;
using Sftp = std::unique_ptr<sftp_session_struct, SftpFree>;
using Key = std::unique_ptr<ssh_key_struct, KeyFree>;

// Codes without words of their own keep their number: status 4 reads "failed (SFTP status 4)".
std::string SftpErrorText(int code) {
  switch (code) {
    case SSH_FX_NO_SUCH_FILE:
      return "no such file";
    case SSH_FX_PERMISSION_DENIED:
      return "permission denied";
    case SSH_FX_FILE_ALREADY_EXISTS:
      return "already exists";
    case SSH_FX_WRITE_PROTECT:
      return "write-protected";
    case SSH_FX_NO_MEDIA:
      return "no media";
    case SSH_FX_OP_UNSUPPORTED:
      return "not supported by the server";
    default:
      return "failed (SFTP status " + std::to_string(code) + ")";
  }
}

// "SHA256:..." of the server's host key, for the refusal line.
std::string ServerFingerprint(ssh_session session) {
  ssh_key key = nullptr;
  // A fingerprint that cannot be had becomes "?", so that the refusal it belongs to is still
  // thrown with its own text.
  if (ssh_get_server_publickey(session, &key) != SSH_OK) return "?";
  Key owned(key);
  unsigned char* hash = nullptr;
  size_t length = 0;
  if (ssh_get_publickey_hash(key, SSH_PUBLICKEY_HASH_SHA256, &hash, &length) != 0) return "?";
  char* text = ssh_get_fingerprint_hash(SSH_PUBLICKEY_HASH_SHA256, hash, length);
  // The text is a separate allocation, so the hash can go before the text is copied.
  ssh_clean_pubkey_hash(&hash);
  std::string fingerprint = text ? text : "?";
  ssh_string_free_char(text);
  return fingerprint;
}

// An open remote file; a non-null file_ means it still has to be closed. Write and Close are
// defined after SftpFiles because they call its Fail.
class SftpFile final : public RemoteFile {
 public:
  SftpFile(class SftpFiles& owner, sftp_file file, std::string path)
      : owner_(owner), file_(file), path_(std::move(path)) {}
  ~SftpFile() override {
    // A destructor cannot report a failed close, so whoever needs to know that the file was closed
    // properly calls Close first. This one covers the paths where an exception came before that.
    if (file_) sftp_close(file_);
  }
  void Write(const char* data, std::size_t size) override;
  void Close() override;

 private:
  class SftpFiles& owner_;
  sftp_file file_;
  std::string path_;
};

class SftpFiles final : public RemoteFiles {
 public:
  SftpFiles(Session session, Sftp sftp, std::string where)
      : session_(std::move(session)), sftp_(std::move(sftp)), where_(std::move(where)) {}
  ~SftpFiles() override {
    // The SFTP channel runs over the session, so it has to be freed while the session still
    // exists.
    sftp_.reset();
    session_.reset();
  }

  std::optional<RemoteEntry> Stat(const std::string& path) override {
    sftp_attributes attributes = sftp_stat(sftp_.get(), path.c_str());
    if (!attributes) {
      // A missing path is an answer, not a failure. The connection is checked first, because on a
      // lost one the SFTP error may be left over from an earlier call.
      if (Connected() && sftp_get_error(sftp_.get()) == SSH_FX_NO_SUCH_FILE) return std::nullopt;
      Fail("stat " + path);
    }
    RemoteEntry entry;
    entry.directory = attributes->type == SSH_FILEXFER_TYPE_DIRECTORY;
    entry.size = attributes->size;
    // libssh allocates the attributes for the caller, so they are freed once the two values are
    // copied.
    sftp_attributes_free(attributes);
    return entry;
  }

  std::vector<std::string> List(const std::string& dir) override {
    sftp_dir handle = sftp_opendir(sftp_.get(), dir.c_str());
    if (!handle) Fail("list " + dir);
    std::vector<std::string> names;
    while (sftp_attributes a = sftp_readdir(sftp_.get(), handle)) {
      const std::string name = a->name ? a->name : "";
      if (name != "." && name != "..") names.push_back(name);
      sftp_attributes_free(a);
    }
    // sftp_readdir returns null both at the end and on an error; only the end-of-directory flag
    // tells them apart. It is read before sftp_closedir frees the handle, and without it a listing
    // cut short would pass for a whole one.
    const bool complete = sftp_dir_eof(handle) == 1;
    sftp_closedir(handle);
    if (!complete) Fail("list " + dir);
    return names;
  }

  void MakeDir(const std::string& path) override {
    if (sftp_mkdir(sftp_.get(), path.c_str(), 0755) != 0) Fail("mkdir " + path);
  }

  void Rename(const std::string& from, const std::string& to) override {
    if (sftp_rename(sftp_.get(), from.c_str(), to.c_str()) != 0)
      Fail("rename " + from + " to " + to);
  }

  std::unique_ptr<RemoteFile> OpenForWrite(const std::string& path, std::uint64_t offset) override {
    // Offset 0 cuts an existing file to nothing. With offset 1000 the bytes already there stay,
    // and writing goes on at byte 1000.
    const int flags = O_WRONLY | O_CREAT | (offset == 0 ? O_TRUNC : 0);
    sftp_file file = sftp_open(sftp_.get(), path.c_str(), flags, 0644);
    if (!file) Fail("open " + path);
    // The handle is owned before the seek, so a failed seek closes the file as the exception
    // passes.
    auto handle = std::make_unique<SftpFile>(*this, file, path);
    if (offset != 0 && sftp_seek64(file, offset) != 0) Fail("seek " + path);
    return handle;
  }

  bool Connected() const { return ssh_is_connected(session_.get()) != 0; }

  // Throws the failure of the last operation: a lost connection, or the server's refusal.
  [[noreturn]] void Fail(const std::string& what) {
    if (!Connected())
      throw UploadFailure(FailureKind::Connection,
                          "connection to " + where_ + " lost: " + ssh_get_error(session_.get()));
    const int code = sftp_get_error(sftp_.get());
    // The operation failed although the status names no refusal by the server (OK or end of file),
    // or it names the connection itself; both count as connection trouble.
    if (code == SSH_FX_OK || code == SSH_FX_EOF || code == SSH_FX_CONNECTION_LOST ||
        code == SSH_FX_NO_CONNECTION)
      throw UploadFailure(FailureKind::Connection,
                          "connection to " + where_ + " failed: " + ssh_get_error(session_.get()));
    throw UploadFailure(FailureKind::Server, where_ + ": " + what + ": " + SftpErrorText(code));
  }

 private:
  Session session_;
  Sftp sftp_;
  std::string where_;
};

// sftp_write may take less than it was given: if it takes 30000 of 100000 bytes, the next round
// sends the remaining 70000 from there. A result of 0 counts as a failure too, or the loop would
// never end.
void SftpFile::Write(const char* data, std::size_t size) {
  while (size > 0) {
    const ssize_t n = sftp_write(file_, data, size);
    if (n <= 0) owner_.Fail("write " + path_);
    data += n;
    size -= static_cast<std::size_t>(n);
  }
}

void SftpFile::Close() {
  sftp_file file = file_;
  // Cleared before the call, so that the destructor does not close the same handle again when Fail
  // throws.
  file_ = nullptr;
  if (sftp_close(file) != 0) owner_.Fail("close " + path_);
}

// The caller builds text even when ok is true, so whatever it reads must be valid in both cases.
void Check(bool ok, FailureKind kind, const std::string& text) {
  if (!ok) throw UploadFailure(kind, text);
}

}  // namespace

std::unique_ptr<RemoteFiles> OpenSftpSession(const UploadConfig& config) {
  const std::string where = config.host + ":" + std::to_string(config.port);
  // The files are checked first, so that a station that cannot prove who it talks to, or
  // who it is, never opens a connection.
  Check(::access(config.knownHosts.c_str(), R_OK) == 0, FailureKind::HostKey,
        "cannot read known_hosts " + config.knownHosts + ": " + std::strerror(errno) +
            "; nothing sent");
  struct stat keyStat {};
  const bool keyThere = ::stat(config.key.c_str(), &keyStat) == 0;
  Check(keyThere, FailureKind::Login,
        "cannot read the key " + config.key + ": " + std::strerror(errno) + "; nothing sent");
  Check(S_ISREG(keyStat.st_mode), FailureKind::Login,
        "the key " + config.key + " is not a file; nothing sent");
  // 077 covers the permission bits of group and others: mode 0600 leaves 0 and passes, 0640 leaves
  // 040 and is refused.
  Check((keyStat.st_mode & 077) == 0, FailureKind::Login,
        "the key " + config.key + " can be read by others: chmod 600 it (nothing sent)");
  ssh_key rawKey = nullptr;
  const int imported =
      ssh_pki_import_privkey_file(config.key.c_str(), nullptr, nullptr, nullptr, &rawKey);
  Check(
      imported == SSH_OK, FailureKind::Login,
      "cannot load the key " + config.key + " (a private key without a passphrase); nothing sent");
  // From here on the key has an owner, so a later throw frees it as well.
  Key key(rawKey);

  Session session(ssh_new());
  Check(session != nullptr, FailureKind::Unreachable, "cannot start an SSH session");
  ssh_session s = session.get();
  // ssh_options_set reads these through untyped pointers, so each variable must have exactly the
  // type libssh expects for its option.
  unsigned int port = static_cast<unsigned int>(config.port);
  long timeout = kSftpTimeoutSeconds;
  bool no = false;
  // The chain stops at the first option refused, so the error text belongs to that one. The user's
  // and the system-wide known_hosts settings both name the configured file, so no other list can
  // vouch for the server.
  const bool set =
      ssh_options_set(s, SSH_OPTIONS_HOST, config.host.c_str()) == SSH_OK &&
      ssh_options_set(s, SSH_OPTIONS_PORT, &port) == SSH_OK &&
      ssh_options_set(s, SSH_OPTIONS_USER, config.user.c_str()) == SSH_OK &&
      ssh_options_set(s, SSH_OPTIONS_PROCESS_CONFIG, &no) == SSH_OK &&
      ssh_options_set(s, SSH_OPTIONS_KNOWNHOSTS, config.knownHosts.c_str()) == SSH_OK &&
      ssh_options_set(s, SSH_OPTIONS_GLOBAL_KNOWNHOSTS, config.knownHosts.c_str()) == SSH_OK &&
      ssh_options_set(s, SSH_OPTIONS_TIMEOUT, &timeout) == SSH_OK;
  // (Each call is made before its message is put together: the message reads its error.)
  Check(set, FailureKind::Unreachable, "bad SSH settings for " + where + ": " + ssh_get_error(s));
  const int connected = ssh_connect(s);
  Check(connected == SSH_OK, FailureKind::Unreachable,
        "cannot reach " + where + ": " + ssh_get_error(s));

  // This stands between connecting and login, so the station's key is not offered to a server
  // whose identity is in doubt. Only SSH_KNOWN_HOSTS_OK goes on.
  switch (ssh_session_is_known_server(s)) {
    case SSH_KNOWN_HOSTS_OK:
      break;
    case SSH_KNOWN_HOSTS_CHANGED:
    case SSH_KNOWN_HOSTS_OTHER:
      throw UploadFailure(FailureKind::HostKey, "the host key of " + where + " (" +
                                                    ServerFingerprint(s) + ") is not the one in " +
                                                    config.knownHosts + "; nothing sent");
    case SSH_KNOWN_HOSTS_UNKNOWN:
    case SSH_KNOWN_HOSTS_NOT_FOUND:
      throw UploadFailure(FailureKind::HostKey, "the host key of " + where + " (" +
                                                    ServerFingerprint(s) + ") is not in " +
                                                    config.knownHosts + "; nothing sent");
    // An error during the check, or a result not listed above, refuses the server as well.
    default:
      throw UploadFailure(FailureKind::HostKey, "cannot check the host key of " + where +
                                                    " against " + config.knownHosts + ": " +
                                                    ssh_get_error(s) + "; nothing sent");
  }

  // An error here means that the exchange itself broke down. A result that is neither error nor
  // success means that the server did not accept the key, which is a Login failure.
  const int authenticated = ssh_userauth_publickey(s, nullptr, key.get());
  if (authenticated == SSH_AUTH_ERROR)
    throw UploadFailure(FailureKind::Connection,
                        "connection to " + where + " failed at login: " + ssh_get_error(s));
  Check(authenticated == SSH_AUTH_SUCCESS, FailureKind::Login,
        where + " refused the key " + config.key + " for " + config.user + "; nothing sent");

  // Declared after session, so on a throw below it is destroyed first, as it must be.
  Sftp sftp(sftp_new(s));
  Check(sftp != nullptr, FailureKind::Connection,
        "no SFTP channel on " + where + ": " + ssh_get_error(s));
  const int started = sftp_init(sftp.get());
  Check(started == SSH_OK, FailureKind::Connection,
        "no SFTP on " + where + ": " + ssh_get_error(s));
  // Both owners move into the returned object; the private key is freed on return, since login was
  // its last use.
  return std::make_unique<SftpFiles>(std::move(session), std::move(sftp), where);
}

}  // namespace upload
