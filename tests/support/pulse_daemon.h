#pragma once
// A real audio stack for the tests: a PulseAudio daemon of the test's own (its own runtime
// directory, a null sink, no hardware), reached by the test process through ALSA's pulse
// plugin, and tones played into its sink by pacat. The board captures the sink's monitor.

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

extern char** environ;

namespace boardtest {

constexpr int kSinkRate = 48000;  // [samples/s] the null sink's own rate: nothing is converted
constexpr const char* kSinkName = "qm_test_sink";

inline pid_t Spawn(const std::vector<std::string>& args, const std::vector<std::string>& env,
                   const std::string& logPath) {
  std::vector<char*> argv;
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> envText(env);
  for (char** e = environ; *e != nullptr; ++e) envText.emplace_back(*e);
  std::vector<char*> envp;
  for (const auto& e : envText) envp.push_back(const_cast<char*>(e.c_str()));
  envp.push_back(nullptr);
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 1, logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND,
                                   0644);
  posix_spawn_file_actions_adddup2(&actions, 1, 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  pid_t pid = -1;
  if (posix_spawnp(&pid, args[0].c_str(), &actions, nullptr, argv.data(), envp.data()) != 0) {
    pid = -1;
  }
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

inline void StopProcess(pid_t& pid) {
  if (pid <= 0) return;
  kill(pid, SIGTERM);
  waitpid(pid, nullptr, 0);
  pid = -1;
}

class PulseDaemon {
 public:
  PulseDaemon() {
    char pattern[] = "/tmp/qm-pulse-XXXXXX";
    if (mkdtemp(pattern) != nullptr) dir_ = pattern;
  }
  ~PulseDaemon() {
    Stop();
    if (!dir_.empty()) std::filesystem::remove_all(dir_);
  }
  PulseDaemon(const PulseDaemon&) = delete;
  PulseDaemon& operator=(const PulseDaemon&) = delete;

  std::string socketPath() const { return dir_ + "/native"; }
  // An ALSA configuration that knows only the sound server's devices: the tests do not depend
  // on what else the machine's ALSA defines, nor probe plugins that have nothing to do with them.
  std::string alsaConfig() const { return dir_ + "/asound.conf"; }
  std::string server() const { return "unix:" + socketPath(); }
  std::string log() const {
    std::ifstream in(dir_ + "/daemon.log");
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  pid_t pid() const { return pid_; }

  // Starts the daemon and waits until it takes connections; false if it does not come up.
  bool Start() {
    if (dir_.empty()) return false;
    std::filesystem::create_directories(dir_ + "/home");
    std::filesystem::create_directories(dir_ + "/runtime");
    std::filesystem::permissions(dir_ + "/runtime", std::filesystem::perms::owner_all);
    // Written aside and renamed into place: a process of the test reads it whenever it lists
    // the devices, also while the daemon starts again, and must never find it half written.
    std::ofstream(alsaConfig() + ".new") << "pcm.pulse { type pulse }\nctl.pulse { type pulse }\n"
                                            "pcm.!default { type pulse }\nctl.!default { type pulse }\n";
    std::filesystem::rename(alsaConfig() + ".new", alsaConfig());
    // As root too: -n skips the system's default script, no D-Bus, no shared memory, no
    // real-time scheduling, nothing that needs a login session or a sound card.
    // A daemon whose test died without stopping it goes away once its last client has gone.
    pid_ = Spawn({"pulseaudio", "-n", "--daemonize=no", "--use-pid-file=no", "--exit-idle-time=30",
                  "--disable-shm=yes", "--realtime=no", "--high-priority=no", "--log-target=stderr",
                  "-L", "module-native-protocol-unix auth-anonymous=1 socket=" + socketPath(),
                  "-L",
                  std::string("module-null-sink sink_name=") + kSinkName +
                      " format=float32le channels=2 rate=" + std::to_string(kSinkRate)},
                 {"HOME=" + dir_ + "/home", "XDG_RUNTIME_DIR=" + dir_ + "/runtime",
                  "XDG_CONFIG_HOME=" + dir_ + "/home/.config"},
                 dir_ + "/daemon.log");
    if (pid_ <= 0) return false;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (std::chrono::steady_clock::now() < until) {
      if (Answers()) return true;
      if (waitpid(pid_, nullptr, WNOHANG) == pid_) {
        pid_ = -1;
        return false;
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    return false;
  }

  void Stop() { StopProcess(pid_); }

 private:
  bool Answers() const {
    const int fd = socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", socketPath().c_str());
    const bool ok = connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    close(fd);
    return ok;
  }

  std::string dir_;
  pid_t pid_ = -1;
};

// While it lives, this process and its children reach the daemon through ALSA's pulse plugin
// and record what its sink plays.
class UsingDaemon {
 public:
  explicit UsingDaemon(const PulseDaemon& daemon) {
    setenv("PULSE_SERVER", daemon.server().c_str(), 1);
    setenv("PULSE_SOURCE", (std::string(kSinkName) + ".monitor").c_str(), 1);
    setenv("ALSA_CONFIG_PATH", daemon.alsaConfig().c_str(), 1);
  }
  ~UsingDaemon() {
    unsetenv("PULSE_SERVER");
    unsetenv("PULSE_SOURCE");
    unsetenv("ALSA_CONFIG_PATH");
  }
  UsingDaemon(const UsingDaemon&) = delete;
  UsingDaemon& operator=(const UsingDaemon&) = delete;
};

// A stereo tone played into the daemon's sink for a while, from a raw file the test writes.
struct ToneChannel {
  double hz = 0;
  double amplitude = 0;  // of full scale
  double phase = 0;      // [rad] at the start: a quarter turn makes a cosine (I of an I/Q pair)
};

class TonePlayer {
 public:
  TonePlayer(const PulseDaemon& daemon, ToneChannel left, ToneChannel right, double seconds)
      : path_(daemon.socketPath() + "-tone.raw") {
    {
      std::ofstream out(path_, std::ios::binary | std::ios::trunc);
      const auto frames = static_cast<std::size_t>(seconds * kSinkRate);
      std::vector<float> buffer;
      buffer.reserve(2 * 4800);
      for (std::size_t n = 0; n < frames; ++n) {
        const double t = static_cast<double>(n) / kSinkRate;
        buffer.push_back(static_cast<float>(left.amplitude *
                                            std::sin(2 * std::numbers::pi * left.hz * t + left.phase)));
        buffer.push_back(static_cast<float>(right.amplitude *
                                            std::sin(2 * std::numbers::pi * right.hz * t + right.phase)));
        if (buffer.size() == buffer.capacity() || n + 1 == frames) {
          out.write(reinterpret_cast<const char*>(buffer.data()),
                    static_cast<std::streamsize>(buffer.size() * sizeof(float)));
          buffer.clear();
        }
      }
    }
    pid_ = Spawn({"pacat", "--playback", "--raw", "--format=float32le", "--channels=2",
                  "--rate=" + std::to_string(kSinkRate), std::string("--device=") + kSinkName,
                  "--server=" + daemon.server(), path_},
                 {}, path_ + ".log");
  }
  ~TonePlayer() {
    StopProcess(pid_);
    std::filesystem::remove(path_);
    std::filesystem::remove(path_ + ".log");
  }
  TonePlayer(const TonePlayer&) = delete;
  TonePlayer& operator=(const TonePlayer&) = delete;
  bool Started() const { return pid_ > 0; }

 private:
  std::string path_;
  pid_t pid_ = -1;
};

}  // namespace boardtest
