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
#include "port_names.h"
#include "program_files.h"
#include "receiver_instrument.h"
#include "simulated_board.h"
#include "station.h"
#include "subcommand.h"

namespace cli {
namespace {

constexpr char kWho[] = "quenmark capture";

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

// The device the station's port stands for: COMn resolved as everywhere (QUENMARK_COMn,
// [ports] of the settings file), any other text taken as the device itself. Empty with
// `error` set when a COMn is mapped to nothing.
std::string PortDevice(const station::CaptureConfig& config, const platform::ProgramFiles& files,
                       std::string& error) {
  if (platform::PortNumber(config.port) == 0) return config.port;
  const std::string device =
      platform::ResolvePort(config.port, platform::SettingsDir(files)).value_or("");
  if (device.empty()) error = "the port " + config.port + " is mapped to no device";
  return device;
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
  const platform::ProgramFiles files = Files();
  std::string error;
  const std::string device = PortDevice(config, files, error);
  if (device.empty()) {
    console.Error(kWho, error);
    return 1;
  }

  platform::SteadyClock clock;
  platform::DeviceFactory devices(clock, &board::OpenSimulatedBoard);
  ReceiverInstrument instrument(
      devices,
      ReceiverSettingsOf(config, device,
                         platform::DirHolding(files, instrument::kLoadFileName) +
                             instrument::kLoadFileName),
      std::string("quenmark ") + QM_VERSION,
      [&console](const std::string& text) { console.Error(kWho, text); });
  station::PosixFileSystem output;
  DayRenderProcess renders("/proc/self/exe",
                           {"--display-gain", std::to_string(config.displayGain * 10), "--interval",
                            std::to_string(station::ColumnInterval(config)), "--quiet"});
  station::Station station(config, instrument, output, std::cout, std::cerr, &renders);
  if (IsSimulatedBoard(device)) station.SetSimulatedBoard(device);
  // Under systemd: ready, reload, stop and the watchdog's keep-alive (see the unit file).
  platform::ServiceNotifier notifier = platform::ServiceNotifier::FromEnvironment(clock);
  station.SetServiceNotifier(&notifier);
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
  return code;
}

}  // namespace cli
