#pragma once
// A real OpenSSH server for a test, on 127.0.0.1 and a free port, as the current user: its
// own config, host key and authorised key in a directory of its own, SFTP only, starting in
// that directory's home/. It is stopped (its whole process group) when the object goes, and
// by the kernel if the test process dies first. Works as root (privilege separation needs
// /run/sshd, made when missing) and as a plain user (no privilege separation then).

#include <fcntl.h>
#include <netinet/in.h>
#include <pwd.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace quenmark::testing {

inline constexpr char kSshd[] = "/usr/sbin/sshd";
inline constexpr char kSshKeygen[] = "/usr/bin/ssh-keygen";

// Runs a program without a shell; its exit code (-1 when it could not run).
inline int RunProgram(const std::vector<std::string>& words) {
  const pid_t pid = ::fork();
  if (pid == 0) {
    std::vector<char*> argv;
    for (const std::string& w : words) argv.push_back(const_cast<char*>(w.c_str()));
    argv.push_back(nullptr);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  if (pid < 0 || ::waitpid(pid, &status, 0) != pid || !WIFEXITED(status)) return -1;
  return WEXITSTATUS(status);
}

inline std::string ReadText(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

inline void WriteText(const std::string& path, const std::string& text, mode_t mode = 0600) {
  { std::ofstream(path, std::ios::binary | std::ios::trunc) << text; }
  ::chmod(path.c_str(), mode);
}

// An ed25519 key pair without a passphrase: `path` and `path`.pub.
inline void MakeKey(const std::string& path) {
  if (RunProgram({kSshKeygen, "-q", "-t", "ed25519", "-N", "", "-C", "test", "-f", path}) != 0)
    throw std::runtime_error("ssh-keygen failed for " + path);
}

// A port nobody listens on now.
inline int FreePort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  ::close(fd);
  return ntohs(address.sin_port);
}

inline bool Accepts(int port) {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(static_cast<uint16_t>(port));
  const bool ok = ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
  ::close(fd);
  return ok;
}

class SshdServer {
 public:
  SshdServer() {
    char pattern[] = "/tmp/quenmark-sshd-XXXXXX";
    if (!::mkdtemp(pattern)) throw std::runtime_error("mkdtemp failed");
    dir_ = pattern;
    std::filesystem::create_directories(Home());
    MakeKey(HostKey());
    MakeKey(OtherHostKey());
    MakeKey(UserKey());
    MakeKey(OtherUserKey());
    WriteText(dir_ + "/authorized_keys", ReadText(UserKey() + ".pub"));
    if (::geteuid() == 0) ::mkdir("/run/sshd", 0755);  // sshd's privilege separation
    Start();
  }
  ~SshdServer() {
    Stop();
    std::error_code ec;
    std::filesystem::remove_all(dir_, ec);
  }
  SshdServer(const SshdServer&) = delete;
  SshdServer& operator=(const SshdServer&) = delete;

  int Port() const { return port_; }
  // What sshd said (why it refused a login, say: a locked account cannot log in).
  std::string Log() const { return ReadText(dir_ + "/sshd.log"); }
  const std::string& Dir() const { return dir_; }
  // Where the account's SFTP session starts: the "home" a station uploads into.
  std::string Home() const { return dir_ + "/home"; }
  std::string HostKey() const { return dir_ + "/host_key"; }
  std::string OtherHostKey() const { return dir_ + "/other_host_key"; }
  std::string UserKey() const { return dir_ + "/user_key"; }
  std::string OtherUserKey() const { return dir_ + "/other_user_key"; }
  // The account: whoever runs the test (sshd without root can log in no one else).
  static std::string User() {
    const passwd* entry = ::getpwuid(::geteuid());
    return entry ? entry->pw_name : "root";
  }

  // A known_hosts file naming `hostKey`'s public half for 127.0.0.1:port.
  std::string WriteKnownHosts(const std::string& name, int port, const std::string& hostKey) const {
    std::string key = ReadText(hostKey + ".pub");
    if (const auto blank = key.find(' ', key.find(' ') + 1); blank != std::string::npos)
      key.resize(blank);
    const std::string path = dir_ + "/" + name;
    WriteText(path, "[127.0.0.1]:" + std::to_string(port) + " " + key + "\n", 0644);
    return path;
  }

  void Stop() {
    if (pid_ <= 0) return;
    ::kill(-pid_, SIGTERM);
    int status = 0;
    ::waitpid(pid_, &status, 0);
    ::kill(-pid_, SIGKILL);  // sessions left behind
    pid_ = -1;
  }

 private:
  void Start() {
    for (int attempt = 0; attempt < 5; ++attempt) {
      port_ = FreePort();
      WriteConfig();
      pid_ = ::fork();
      if (pid_ == 0) {
        ::setpgid(0, 0);
        ::prctl(PR_SET_PDEATHSIG, SIGTERM);
        const int log = ::open((dir_ + "/sshd.log").c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(log, 2);
        const std::string config = dir_ + "/sshd_config";
        ::execl(kSshd, kSshd, "-D", "-e", "-f", config.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
      }
      ::setpgid(pid_, pid_);
      for (int wait = 0; wait < 500; ++wait) {
        if (Accepts(port_)) return;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) break;  // the port was taken: again
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
      Stop();
    }
    throw std::runtime_error("sshd did not start: " + ReadText(dir_ + "/sshd.log"));
  }

  void WriteConfig() const {
    std::ostringstream c;
    c << "ListenAddress 127.0.0.1\n"
      << "Port " << port_ << "\n"
      << "HostKey " << HostKey() << "\n"
      << "PidFile none\n"
      << "AuthorizedKeysFile " << dir_ << "/authorized_keys\n"
      << "StrictModes no\n"
      << "UsePAM no\n"
      << "PubkeyAuthentication yes\n"
      << "PasswordAuthentication no\n"
      << "KbdInteractiveAuthentication no\n"
      << "PermitRootLogin prohibit-password\n"
      << "AllowTcpForwarding no\n"
      << "X11Forwarding no\n"
      << "LogLevel ERROR\n"
      << "Subsystem sftp internal-sftp\n"
      << "ForceCommand internal-sftp -d " << Home() << "\n";
    WriteText(dir_ + "/sshd_config", c.str());
  }

  std::string dir_;
  int port_ = 0;
  pid_t pid_ = -1;
};

}  // namespace quenmark::testing
