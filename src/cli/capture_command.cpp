// quenmark capture: the unattended station. The settings are checked before anything is
// touched; then the instrument runs until SIGTERM or SIGINT, SIGHUP reopening the log files.

#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <system_error>

#include "capture_config.h"
#include "console.h"
#include "day_render_process.h"
#include "device_factory.h"
#include "private_profile.h"
#include "program_files.h"
#include "receiver_instrument.h"
#include "simulated_board.h"
#include "station.h"
#include "subcommand.h"

namespace cli {
namespace {

constexpr char kWho[] = "quenmark capture";
constexpr char kPortName[] = "COM1";
constexpr int kPortCount = 4;

// The one place a signal handler has to find its way: the running station's flags.
std::atomic<station::StationSignals*> gSignals{nullptr};

void OnStop(int) {
  if (station::StationSignals* s = gSignals.load()) s->stop = true;
}
void OnHangUp(int) {
  if (station::StationSignals* s = gSignals.load()) s->reopen = true;
}

void Handle(int signal, void (*handler)(int)) {
  struct sigaction action {};
  action.sa_handler = handler;
  sigemptyset(&action.sa_mask);
  action.sa_flags = 0;  // no SA_RESTART: a wait for the port returns at once
  ::sigaction(signal, &action, nullptr);
}

// The program's files as tirnak finds them: beside the program, or installed.
platform::ProgramFiles Files() {
  std::error_code ec;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", ec);
  return platform::LocateProgramFiles(ec ? std::string("./") : self.parent_path().string() + "/");
}

bool IsComName(const std::string& port) {
  return port.size() == 4 && (port[0] == 'C' || port[0] == 'c') && port[3] >= '1' &&
         port[3] <= '0' + kPortCount;
}

// A directory of the receiver's own: a tirnak.ini that says what the station's settings say,
// and tirnak.cld from beside the program. Empty with `error` set when it cannot be made.
std::string MakeReceiverDirectory(const station::CaptureConfig& config, std::string& error) {
  char pattern[] = "/tmp/quenmark-capture-XXXXXX";
  if (::mkdtemp(pattern) == nullptr) {
    error = "cannot make a working directory in /tmp";
    return {};
  }
  const std::string dir = std::string(pattern) + "/";
  // COMn is resolved as everywhere (QUENMARK_COMn, [ports] of the settings file); the
  // receiver then opens exactly that device as its COM1.
  const platform::ProgramFiles files = Files();
  std::string device = config.port;
  if (IsComName(config.port)) {
    device = platform::ResolvePort(config.port, platform::SettingsDir(files)).value_or("");
    if (device.empty()) {
      error = "the port " + config.port + " is mapped to no device";
      return {};
    }
  }
  for (int n = 1; n <= kPortCount; ++n) ::unsetenv(("QUENMARK_COM" + std::to_string(n)).c_str());
  const std::string ini = dir + "tirnak.ini";
  const bool written = platform::WritePrivateProfileString("tirnak", "comport", kPortName, ini) &&
                       platform::WritePrivateProfileString("tirnak", "ztkboot",
                                                           config.boot ? "TRUE" : "FALSE", ini) &&
                       platform::WritePrivateProfileString("tirnak", "gain",
                                                           std::to_string(config.inputGain), ini) &&
                       platform::WritePrivateProfileString("ports", kPortName, device, ini);
  std::error_code ec;
  std::filesystem::create_symlink(platform::DirHolding(files, "tirnak.cld") + "tirnak.cld",
                                  dir + "tirnak.cld", ec);
  if (!written) error = "cannot write " + ini;
  return written ? dir : std::string();
}

// The device the port names, as the receiver will open it.
std::string DeviceOf(const station::CaptureConfig& config) {
  if (!IsComName(config.port)) return config.port;
  return platform::ResolvePort(config.port, platform::SettingsDir(Files())).value_or("");
}

// A simulated board, not the software board on a receiver's sound card.
bool IsSimulatedBoard(const std::string& device) {
  if (device != "sim" && device.rfind("sim:", 0) != 0) return false;
  return device.find("signal=audio") == std::string::npos;
}

std::string Help() {
  return "usage: quenmark capture [--config FILE] [OPTIONS]\n"
         "Runs the station without a display: the board (or the software board), its\n"
         "spectrum, dopplergram and peak, written into the output directory.\n"
         "Each option is also a key of the [capture] section of the ini file, and wins\n"
         "over it (display_gain for --display-gain, ...):\n" +
         station::CaptureOptionsText();
}

}  // namespace

int RunCapture(const Args& args, Console& console) {
  for (const std::string& a : args)
    if (a == "-h" || a == "--help") {
      console.Out(Help());
      return 0;
    }
  const station::ConfigResult read = station::ReadCaptureConfig(
      args, platform::SettingsDir(Files()) + platform::kSettingsFileName);
  if (!read.Ok()) {
    console.Error(kWho, read.error);
    return 1;
  }
  const station::CaptureConfig& config = read.config;
  // The pictures' time marks follow the local time; the station's default is UTC.
  if (config.timeZone == station::TimeZone::Utc) {
    ::setenv("TZ", "UTC", 1);
    ::tzset();
  }
  std::string error;
  const std::string appDir = MakeReceiverDirectory(config, error);
  if (appDir.empty()) {
    console.Error(kWho, error);
    return 1;
  }

  platform::SteadyClock clock;
  platform::DeviceFactory devices(clock, &board::OpenSimulatedBoard);
  ReceiverInstrument instrument(devices, appDir, config, std::string("quenmark ") + QM_VERSION,
                                [&console](const std::string& text) { console.Error(kWho, text); });
  station::PosixFileSystem files;
  DayRenderProcess renders("/proc/self/exe",
                           {"--display-gain", std::to_string(config.displayGain * 10),
                            "--interval", std::to_string(station::ColumnInterval(config)),
                            "--quiet"});
  station::Station station(config, instrument, files, std::cout, std::cerr, &renders);
  if (const std::string device = DeviceOf(config); IsSimulatedBoard(device))
    station.SetSimulatedBoard(device);
  station::StationSignals flags;
  gSignals = &flags;
  Handle(SIGTERM, &OnStop);
  Handle(SIGINT, &OnStop);
  Handle(SIGHUP, &OnHangUp);
  int code = 1;
  if (station.Start()) {
    station.Run(flags);
    code = 0;
  }
  gSignals = nullptr;
  std::error_code ec;
  std::filesystem::remove_all(appDir, ec);
  return code;
}

}  // namespace cli
