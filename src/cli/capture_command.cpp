// quenmark capture: the unattended station. The settings are checked before anything is
// touched; then the instrument runs until SIGTERM or SIGINT, SIGHUP reopening the log files.

#include <signal.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <filesystem>
#include <iostream>
#include <memory>
#include <optional>
#include <system_error>
#include <utility>

#include "capture_config.h"
#include "channel_config.h"
#include "sdr_audio_tap.h"
#include "sdr_receiver.h"
#include "sdr_source.h"
#include "station_group.h"
#include "capture_upload.h"
#include "console.h"
#include "day_render_process.h"
#include "digital_rf_recorder.h"
#include "device_factory.h"
#include "output_layout.h"
#include "peak_row.h"
#include "port_names.h"
#include "program_files.h"
#include "receiver_instrument.h"
#include "station.h"
#include "station_identity.h"
#include "station_web.h"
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

// Why the station's port can never open, or nullopt when it may, now or once a device is
// plugged in (such a port is tried again every few seconds). Nothing is opened to find out.
// `given` is the port as the user named it, `device` what it stands for.
std::optional<std::string> PortProblem(const std::string& given, const std::string& device,
                                       const ProgramParts& parts) {
  const std::string sim = "sim";
  if (device == sim || device.rfind(sim + ":", 0) == 0) {
    if (!parts.simulatedBoardProblem) return std::nullopt;
    const auto problem =
        parts.simulatedBoardProblem(device.size() > sim.size() ? device.substr(sim.size() + 1) : "");
    if (!problem) return std::nullopt;
    return "the port " + given + " cannot open: " + *problem;
  }
  if (!device.empty() && device.front() == '/') {
    // A serial port of the machine itself is there from its start or never; an adapter or a
    // pseudo-terminal may come later.
    struct stat st {};
    if (device.rfind("/dev/ttyS", 0) == 0 && ::stat(device.c_str(), &st) != 0)
      return "the port " + given + " cannot open: " + device + " does not exist";
    return std::nullopt;
  }
  return "the port " + given +
         " is not a device: give COM1 to COM4, a device such as /dev/ttyUSB0, or sim";
}

// What the receiver says of its port names it COM1 when the user gave a device: say it as
// given.
std::string AsGiven(std::string text, const std::string& given, const std::string& device) {
  if (platform::PortNumber(given) != 0) return text;
  for (const auto& [from, to] : {std::pair<std::string, std::string>{"COM port COM1", "port " + given},
                                 {"COM1 (" + device + ")", given}}) {
    for (auto at = text.find(from); at != std::string::npos; at = text.find(from, at + to.size()))
      text.replace(at, from.size(), to);
  }
  return text;
}

std::string Help() {
  return "usage: quenmark capture [--config FILE] [OPTIONS]\n"
         "Runs the station without a display: the board (or the software board), its\n"
         "spectrum, dopplergram and peak, written into the output directory.\n"
         "Each option is also a key of the [capture] section of the ini file, and wins\n"
         "over it (display_gain for --display-gain, ...):\n" +
         station::CaptureOptionsText() + CaptureUploadHelp();
}

// A one-channel station's Digital RF days, when [station] names its call sign and grid: the
// board's input at the carrier (the dial rf plus the centre), into <output>/drf/. Throws
// digitalrf::Error when the output cannot take them.
std::unique_ptr<station::DigitalRfRecorder> MakeDigitalRf(const station::CaptureConfig& config,
                                                          const station::StationSection& section,
                                                          platform::Clock& clock, Console& console,
                                                          ClosedDays& closedDays) {
  station::DigitalRfRecorderOptions o;
  o.dataset.root = config.output + "/drf";
  o.dataset.station = section.identity;
  o.dataset.carriersHz = {section.rf + config.centre};
  o.dataset.names = {"ch0"};
  o.dataset.uuid = digitalrf::NewUuid();
  o.dataset.onClosed = [&closedDays](const digitalrf::ClosedDay& day) { closedDays.Closed(day.obsDirectory); };
  o.audioCentresHz = {config.centre};
  o.onError = [&console](const std::string& text) { console.Error(kWho, text); };
  o.utcMicros = [&clock] { return clock.Utc(); };
  return std::make_unique<station::DigitalRfRecorder>(std::move(o));
}

// The journal's first line: what is captured, where to, and when something shows there.
void FirstLine(const station::CaptureConfig& config, const std::string& from, platform::Clock& clock) {
  std::error_code ec;
  const std::string where = std::filesystem::absolute(config.output, ec).lexically_normal().string();
  const platform::Micros utc = clock.Utc();
  std::cout << peaklog::UtcText(utc) << " capturing from " << from << " into "
            << (ec ? config.output : where) << ", the next grab at "
            << peaklog::UtcText(station::NextGrabTime(utc, config.grabMinutes)) << "\n"
            << std::flush;
}

void HandleSignals(station::StationSignals& flags) {
  gSignals = &flags;
  Handle(SIGTERM, &OnStop);
  Handle(SIGINT, &OnStop);
  Handle(SIGHUP, &OnHangUp);
}

// One channel of the shared receiver: its board, the instrument on it and the station.
// Members end in reverse: the station, then the instrument, then the board's factory.
struct ChannelRun {
  std::unique_ptr<platform::DeviceFactory> devices;
  std::unique_ptr<station::ReceiverInstrument> instrument;
  station::PosixFileSystem output;
  std::unique_ptr<DayRenderProcess> renders;  // the channel's day pictures, one after another
  std::unique_ptr<station::Station> station;
};

// The station's web page when the settings ask for one; false, its line told, when it cannot
// listen there.
bool StartWebPage(const station::CaptureConfig& config,
                  const std::vector<station::WebChannel>& channels, bool simulated,
                  const std::optional<station::StationSection>& section, Console& console,
                  std::unique_ptr<station::StationWebPage>& page) {
  if (config.webListen.empty()) return true;
  std::string error;
  page = station::StationWebPage::Start(config, channels, simulated, section ? &*section : nullptr,
                                        error);
  if (!page) {
    console.Error(kWho, error);
    return false;
  }
  std::cout << "quenmark capture: the web page is at " << page->Address() << "\n" << std::flush;
  return true;
}

// A station of several channels from one SDR: the device opened once, tuned so that every
// channel's band fits, one front end per channel over its stream, each feeding that channel's
// board; one Digital RF dataset a day with a subchannel per channel.
int RunChannels(const station::CaptureConfig& config, const station::ChannelsConfig& plan,
                const std::optional<station::StationSection>& section,
                const CaptureUploadSettings& uploads, Console& console, const ProgramParts& parts) {
  std::vector<station::ChannelConfig> channels = plan.channels;
  // The title strip: the station's call sign, the channel's name and its carrier.
  if (section)
    for (auto& c : channels) c.capture.titleNote = section->identity.callsign + " " + c.capture.titleNote;
  auto items = plan.receiverOptions;
  items.emplace_back("rf", std::to_string(channels.front().rf));
  sdr::ReceiverOptions options;
  std::string error;
  if (!sdr::ParseReceiverOptions(items, options, error)) {
    console.Error(kWho, config.configFile + ": [sdr]: " + error);
    return 1;
  }
  for (const auto& c : channels) {
    options.channelRfs.push_back(c.rf);
    options.channelNames.push_back(c.name);
  }
  // With the rate given the bands are checked before anything opens; else the receiver checks
  // them at the rate the device takes, naming the channel the same way.
  const double rate = options.rate;
  const sdr::Tuning tuning = rate > 0 ? sdr::ChooseTuning(options.channelRfs, rate) : sdr::Tuning{};
  if (!tuning.outside.empty()) {
    const station::ChannelConfig& c = channels[tuning.outside.front()];
    char text[200];
    std::snprintf(text, sizeof text,
                  "the channel %s (rf=%.0f Hz) is outside the span of the SDR at %.0f samples/s "
                  "beside the other channels",
                  c.name.c_str(), c.rf, rate);
    console.Error(kWho, text);
    return 1;
  }
  if (!parts.simulatedBoardFrom) {
    console.Error(kWho, "this program cannot run a station of several channels");
    return 1;
  }
  const platform::ProgramFiles files = Files();
  const std::string loadFile =
      platform::DirHolding(files, instrument::kLoadFileName) + instrument::kLoadFileName;

  platform::SteadyClock clock;
  ClosedDays closedDays;  // holds the uploads, which the recorder hands its closed days
  // Made before the receiver, whose thread feeds it, and so ended after it.
  std::unique_ptr<station::DigitalRfRecorder> digitalRf;
  std::unique_ptr<station::SdrAudioTap> tap;
  if (section) {
    station::DigitalRfRecorderOptions o;
    o.dataset.root = config.output + "/drf";
    o.dataset.station = section->identity;
    for (const auto& c : channels) {
      o.dataset.carriersHz.push_back(c.CarrierHz());
      o.dataset.names.push_back(c.name);
      o.audioCentresHz.push_back(c.capture.centre);
    }
    o.dataset.uuid = digitalrf::NewUuid();
    o.dataset.onClosed = [&closedDays](const digitalrf::ClosedDay& day) { closedDays.Closed(day.obsDirectory); };
    o.onError = [&console](const std::string& text) { console.Error(kWho, text); };
    o.utcMicros = [&clock] { return clock.Utc(); };
    try {
      digitalRf = std::make_unique<station::DigitalRfRecorder>(std::move(o));
    } catch (const std::exception& e) {
      console.Error(kWho, std::string("Digital RF: ") + e.what());
      return 1;
    }
    tap = std::make_unique<station::SdrAudioTap>(*digitalRf, [&clock] { return clock.Utc(); });
    options.blockTap = [&tap](std::size_t silence, const std::vector<const double*>& x,
                              std::size_t n) { (*tap)(silence, x, n); };
  }
  const std::shared_ptr<sdr::SdrReceiver> receiver = sdr::SdrReceiver::Open(
      options, [&console](const std::string& line) { console.Error(kWho, line); }, error);
  if (!receiver) {
    console.Error(kWho, error);
    return 1;
  }
  std::vector<std::unique_ptr<ChannelRun>> runs;
  station::StationGroup group;
  for (std::size_t k = 0; k < channels.size(); ++k) {
    const station::ChannelConfig& c = channels[k];
    auto run = std::make_unique<ChannelRun>();
    run->devices = std::make_unique<platform::DeviceFactory>(
        clock, parts.simulatedBoardFrom([receiver, k] { return sdr::SdrSource::OnChannel(receiver, k); }));
    run->instrument = std::make_unique<station::ReceiverInstrument>(
        *run->devices, station::ReceiverSettingsOf(c.capture, "sim", loadFile),
        std::string("quenmark ") + QM_VERSION,
        [&console, name = c.name](const std::string& text) { console.Error(kWho, name + ": " + text); });
    const station::CaptureConfig& own = c.capture;
    run->renders = std::make_unique<DayRenderProcess>("/proc/self/exe", DayRenderOptions(own));
    run->station = std::make_unique<station::Station>(own, *run->instrument, run->output, std::cout,
                                                      std::cerr, run->renders.get());
    group.Add(c.name, c.CarrierHz(), *run->station);
    runs.push_back(std::move(run));
  }
  // Under systemd: the first channel's station tells ready, reload and stop, and its turns in
  // the group's loop feed the watchdog (see the unit file).
  platform::ServiceNotifier notifier = platform::ServiceNotifier::FromEnvironment(clock);
  if (!runs.empty()) runs.front()->station->SetServiceNotifier(&notifier);
  std::vector<station::WebChannel> shown;
  for (const station::StationChannel& c : group.channels())
    shown.push_back({c.name, c.name, c.carrierHz, c.station});
  std::unique_ptr<station::StationWebPage> page;
  if (!StartWebPage(config, shown, false, section, console, page)) return 1;
  closedDays.SetUploads(StartCaptureUploads(uploads.config, config.output, console));
  station::StationSignals flags;
  HandleSignals(flags);
  int code = 1;
  if (group.Start()) {
    std::string names;
    for (const auto& c : channels) names += (names.empty() ? "" : ", ") + station::ChannelTitle(c);
    FirstLine(config, "SDR '" + receiver->name() + "' (" + names + ")", clock);
    group.Run(flags);
    code = 0;
  }
  gSignals = nullptr;
  return code;
}

}  // namespace

int RunCapture(const Args& args, Console& console, const ProgramParts& parts) {
  for (const std::string& a : args)
    if (a == "-h" || a == "--help") {
      console.Out(Help());
      return 0;
    }
  const std::string defaultIni = platform::SettingsDir(Files()) + platform::kSettingsFileName;
  const CaptureUploadSettings uploads = ReadCaptureUpload(args, defaultIni);
  const station::ConfigResult read = station::ReadCaptureConfig(uploads.rest, defaultIni);
  if (!read.Ok() || !uploads.error.empty()) {
    console.Error(kWho, read.Ok() ? uploads.error : read.error);
    return 1;
  }
  const station::CaptureConfig& config = read.config;
  station::ChannelsConfig channels;
  if (const std::string why = station::ReadChannels(config.configFile, config, channels); !why.empty()) {
    console.Error(kWho, why);
    return 1;
  }
  const platform::ProgramFiles files = Files();
  std::string error;
  const std::string device = channels.Any() ? config.port : PortDevice(config, files, error);
  if (!channels.Any() && device.empty()) {
    console.Error(kWho, error);
    return 1;
  }
  if (const auto problem = channels.Any() ? std::nullopt : PortProblem(config.port, device, parts)) {
    console.Error(kWho, *problem);
    return 1;
  }

  std::optional<station::StationSection> section;
  if (const std::string why = station::ReadStationSection(config.configFile, section); !why.empty()) {
    console.Error(kWho, why);
    return 1;
  }

  if (channels.Any()) return RunChannels(config, channels, section, uploads, console, parts);

  platform::SteadyClock clock;
  ClosedDays closedDays;  // holds the uploads, which the recorder hands its closed days
  // Made before the instrument, whose board feeds it, and so ended after it.
  std::unique_ptr<station::DigitalRfRecorder> digitalRf;
  std::unique_ptr<station::BoardAudioTap> tap;
  if (section) {
    try {
      digitalRf = MakeDigitalRf(config, *section, clock, console, closedDays);
    } catch (const std::exception& e) {
      console.Error(kWho, std::string("Digital RF: ") + e.what());
      return 1;
    }
    tap = std::make_unique<station::BoardAudioTap>(*digitalRf, clock);
  }
  platform::SimulatedBoardOpener opener = parts.simulatedBoard;
  if (tap && parts.tappedSimulatedBoard)
    opener = parts.tappedSimulatedBoard(
        [&tap](platform::Micros t, const double* x, std::size_t n) { (*tap)(t, x, n); });
  platform::DeviceFactory devices(clock, opener);
  station::ReceiverInstrument instrument(
      devices,
      station::ReceiverSettingsOf(config, device,
                         platform::DirHolding(files, instrument::kLoadFileName) +
                             instrument::kLoadFileName),
      std::string("quenmark ") + QM_VERSION,
      [&console, &config, &device](const std::string& text) {
        console.Error(kWho, AsGiven(text, config.port, device));
      });
  station::PosixFileSystem output;
  DayRenderProcess renders("/proc/self/exe", DayRenderOptions(config));
  station::Station station(config, instrument, output, std::cout, std::cerr, &renders);
  if (IsSimulatedBoard(device)) station.SetSimulatedBoard(device);
  // Under systemd: ready, reload, stop and the watchdog's keep-alive (see the unit file).
  platform::ServiceNotifier notifier = platform::ServiceNotifier::FromEnvironment(clock);
  station.SetServiceNotifier(&notifier);
  const double carrier = section && section->rf > 0 ? section->rf + config.centre : 0.0;
  std::unique_ptr<station::StationWebPage> page;
  if (!StartWebPage(config, {{station::kMainChannel, "", carrier, &station}},
                    device.rfind("sim", 0) == 0, section, console, page))
    return 1;
  // Its own thread: the station's stream never waits on the network.
  closedDays.SetUploads(StartCaptureUploads(uploads.config, config.output, console));
  station::StationSignals flags;
  HandleSignals(flags);
  int code = 1;
  if (station.Start()) {
    FirstLine(config, config.port + (device != config.port ? " (" + device + ")" : std::string()),
              clock);
    station.Run(flags);
    code = 0;
  }
  gSignals = nullptr;
  return code;
}

}  // namespace cli
