#include "receiver.h"

#include <QCoreApplication>
#include <QDateTime>
#include <QLocale>
#include <exception>
#include <utility>

#include "boot_loader.h"
#include "comm_boot_link.h"
#include "comm_port.h"
#include "device_factory.h"
#include "dopplergram.h"
#include "local_time_text.h"
#include "log_sidecar.h"
#include "port_keeper.h"
#include "port_name.h"
#include "port_names.h"
#include "private_profile.h"
#include "program_files.h"
#include "peak_row.h"
#include "qt_comm_pump.h"
#include "result_codes.h"
#include "window_freshness.h"
#include "window_time.h"
#include "serial_link.h"
#include "settings_file.h"
#include "spectrum.h"
#include "spectrum_trace.h"
#include "tuning.h"
#include "tuning_view.h"

namespace instrument {

namespace {

constexpr double kStartFreq = 1000.0;       // [Hz]
constexpr std::uint16_t kLoadRate = 57600;  // [bit/s]

// The ports of a receiver given its settings by value: its own name, its own device.
dsplink::CommDriver MakeDriver(platform::DeviceFactory& devices, const ReceiverOptions& options,
                               const std::string& settingsDir) {
  if (!options.settings) return dsplink::CommDriver(devices, settingsDir);
  return dsplink::CommDriver(
      devices, [portName = options.settings->portName,
                device = options.settings->device](const std::string& name) {
        return platform::PortNumber(name) == platform::PortNumber(portName)
                   ? std::optional<std::string>(device)
                   : std::nullopt;
      });
}

}  // namespace

// The tuning's captions go to the user as readouts.
class Receiver::TuningCaptions final : public controls::TuningView {
 public:
  explicit TuningCaptions(ReceiverUi& ui) : ui_(ui) {}
  void ShowCentreFreq(const std::string& text) override {
    ui_.ReadoutChanged(Readout::CentreFreq, text);
  }
  void ShowSampleInterval(const std::string& text) override {
    ui_.ReadoutChanged(Readout::SampleInterval, text);
  }
  void ShowScanWidth(const std::string& text) override {
    ui_.ReadoutChanged(Readout::ScanWidth, text);
  }
  void ShowDisplayGain(const std::string& text) override {
    ui_.ReadoutChanged(Readout::DisplayGain, text);
  }

 private:
  ReceiverUi& ui_;
};

// One instance of each subsystem, wired to each other the way the instrument needs them.
struct Receiver::Parts {
  Parts(platform::DeviceFactory& devices, platform::Clock& clock, const ReceiverOptions& options,
        const std::string& settingsDir, ReceiverUi& ui)
      : clock(clock),
        driver(MakeDriver(devices, options, settingsDir)),
        link(driver, options.receiveQueue),
        doppler(analysis::ClockTimeOfDay(clock)),
        captions(ui) {}

  platform::Clock& clock;
  dsplink::CommDriver driver;
  dsplink::SerialLink link;
  dsplink::QtCommPump pump{driver};
  dsplink::PortKeeper keeper{link};
  loader::CommBootLink bootLink{link};
  controls::Tuning tuning;
  analysis::Spectrum spectrum;
  analysis::SpectrumTrace trace;
  analysis::Dopplergram doppler;
  dsplink::LogSidecar sidecar;  // beside the log while logging
  TuningCaptions captions;
  loader::BootLoader loader{bootLink, loader::Variant::Program};
  peaklog::WindowFreshness freshness{kTickInterval / 1000.0};
  peaklog::WindowTime windowTime{peaklog::WindowCentreDelay};
};

Receiver::Receiver(platform::DeviceFactory& devices, ReceiverOptions options, ReceiverUi& ui)
    : options_(std::move(options)),
      files_(options_.files.value_or(
          platform::ProgramFiles{options_.appDir, options_.appDir, options_.appDir})),
      ui_(ui) {
  if (options_.settings && options_.settings->utcTimes)
    utcClock_ = std::make_unique<platform::UtcDayClock>(devices.clock());
  // The port map is the [ports] of the settings file read at start-up, unless the settings
  // come by value.
  parts_ = std::make_unique<Parts>(devices, utcClock_ ? *utcClock_ : devices.clock(), options_,
                                   platform::SettingsDir(files_), ui_);
  Parts& p = *parts_;
  p.tuning.SetView(&p.captions);
  p.tuning.SetByteSink([this](std::uint8_t b) { parts_->link.QueueByte(b); });
  p.tuning.SetBeep([this] { ui_.Beep(); });
  // Each FFT stage and every turn of the loader's waits let the program's events run.
  p.spectrum.SetYield(options_.dispatch);
  p.bootLink.SetDispatchHook(options_.dispatch);
  p.bootLink.SetShuttingDown(options_.closingDown);
  p.link.SetNotifySink(p.pump.MakeSink([this](int, std::uint16_t flags) { CommNotify(flags); }));
}

Receiver::~Receiver() {
  Shutdown();
}

void Receiver::Guard(const std::function<void()>& action) {
  try {
    action();
  } catch (const std::exception& e) {
    Report(EventKind::Failed, e.what());
  }
}

void Receiver::Report(EventKind kind, const std::string& text, int code) {
  ui_.Happened(ReceiverEvent{kind, text, code});
}

// --- start-up, tick, shutdown

void Receiver::ReadSettings(int& startGain) {
  if (options_.settings) {
    parts_->link.SetPortName(options_.settings->portName);
    bootMode_ = options_.settings->bootMode;
    startGain = options_.settings->inputGain;
    return;
  }
  const Settings s = ReadSettingsFile(platform::SettingsDir(files_) + kSettingsFileName);
  parts_->link.SetPortName(s.PortName);
  bootMode_ = s.BootMode;
  startGain = s.StartGain;
}

void Receiver::Start() {
  if (stage_ != Stage::Created) return;
  stage_ = Stage::Starting;
  Guard([&] {
    Parts& p = *parts_;
    // The pictures start white, the dopplergram with its baseline; the trace's old points
    // lie along the top row.
    p.doppler.Clear();
    p.trace.Reset();
    ui_.PictureChanged(Picture::Dopplergram);
    ui_.PictureChanged(Picture::Spectrum);

    int startGain = 0;
    ReadSettings(startGain);
    if (const auto error = p.link.Open()) Report(EventKind::PortNotOpened, *error);
    p.spectrum.FillTables();
    // After the box: a box left open across an hour must not mark the first column.
    p.doppler.StartTimeMarks();
    p.link.Stream().Reset();
    p.link.Queue().Reset();
    if (p.link.IsOpen()) {
      if (bootMode_) {
        const int code = BootFromAppDir();
        if (code > 0) ShowBootFailure(code);
      }
      p.link.StartStream();
    }
    const TuningValues start =
        options_.settings ? options_.settings->tuning : TuningValues{kStartFreq, 0, 0.0, 1};
    p.tuning.SetSampleInterval(1);
    p.tuning.SetCentreFreq(start.centreFreq);
    p.tuning.SetDisplayGain(start.displayGain);
    p.tuning.SetScanWidth(start.scanWidthCode);
    if (start.sampleInterval != 0 && start.sampleInterval != p.tuning.SampleInterval())
      p.tuning.SetSampleInterval(start.sampleInterval);
    SetPaused(false);
    p.doppler.SetDopplerColumn(0);
    p.tuning.SetInputGain(static_cast<std::uint8_t>(startGain));
    p.link.Stream().ClearAccumulator();
    if (p.link.Stream().Log().Logging()) {
      p.link.Stream().Log().Close();
      ui_.LoggingChanged(false);
    }
    p.sidecar.Close();
  });
  if (stage_ == Stage::Starting) stage_ = Stage::Running;
  if (busy_.shutdownPending) RunShutdown();
}

void Receiver::Tick() {
  if (busy_.tick || stage_ == Stage::Stopped) return;
  busy_.tick = true;
  std::vector<ReceiverEvent> happened;
  Guard([&] {
    Parts& p = *parts_;
    if (!busy_.boot) WatchPort(happened);
    // While the port is dead the rings hold old samples: the caption says so and the
    // dopplergram gets no columns from them.
    const bool lost = p.keeper.Lost();
    const std::string caption =
        texts::CaptionText(QLocale::system(), QDateTime::currentDateTime()).toStdString();
    ui_.CaptionChanged(caption + PortMark());
    // The tick's time, read once for everything that stamps it.
    const TickTime time{p.clock.Now(), p.clock.Utc()};
    NoteLogged(&time);  // the words this tick's block is taken from
    p.spectrum.LoadBlock(p.link.Stream().SampleI(), p.link.Stream().SampleQ(), p.link.Stream().SampleIndex());
    const std::uint64_t stored = p.link.Stream().SamplesStored();
    const bool fresh = p.freshness.Tick(
        {p.tuning.CentreFreq(), p.tuning.SampleRate(), p.tuning.InputGain(), stored,
         p.link.IsOpen() && !lost,
         peaklog::SamplesAfterSilence(p.link.Stream().SampleI(), p.link.Stream().SampleQ(),
                                      p.link.Stream().SampleIndex())});
    const platform::Micros windowUtc =
        p.windowTime.Tick(time.at, time.utc, stored, p.tuning.SampleRate());
    p.spectrum.ComputeSpectrum();
    const analysis::PeakReadout& peak = p.trace.DrawSpectrum(
        p.spectrum.BlockIm(), p.tuning.DisplayGain(), p.tuning.CentreFreq(), p.tuning.SampleRate());
    ui_.ReadoutChanged(Readout::PeakLevel, peak.LevelText);
    ui_.ReadoutChanged(Readout::PeakFreq, peak.FreqText);
    ui_.PictureChanged(Picture::Spectrum);
    bool lineDrawn = false;
    if (p.tuning.CountTick() && !paused_ && !lost) {
      p.doppler.DrawDopplerLine(p.spectrum.BlockRe(), p.tuning.DisplayGain(),
                                p.tuning.SampleInterval());
      lineDrawn = true;
      ui_.PictureChanged(Picture::Dopplergram);
    }
    const TickSpectrum spectrum{p.spectrum.BlockIm(),     p.spectrum.BlockRe(),
                                peak,                   p.tuning.CentreFreq(),
                                p.tuning.SampleRate(),  p.tuning.DisplayGain(),
                                lineDrawn,              time.at,
                                time.utc,
                                {p.spectrum.SamplesRe(), p.spectrum.SamplesIm()},
                                fresh,                  windowUtc};
    for (const TickObserver& observer : tickObservers_) observer(spectrum);
  });
  // Cleared however the tick ended: a tick that failed must not stop all later ones.
  busy_.tick = false;
  // Told once the tick is over: the box that shows a lost port may wait for a click, and
  // the ticks that come meanwhile must run whole, so that the port is opened again (and
  // the picture goes on) while nobody is there to click.
  for (const ReceiverEvent& event : happened) ui_.Happened(event);
}

std::string Receiver::PortMark() const {
  const Parts& p = *parts_;
  const std::string name = dsplink::PrintablePortName(p.link.PortName());
  if (p.keeper.Lost()) return "  " + name + " lost";
  // A port that did not open (at the start or at Setup) is as good as none: say which.
  if (!p.link.IsOpen()) return name.empty() ? "  no COM port" : "  " + name + " not open";
  return {};
}

void Receiver::WatchPort(std::vector<ReceiverEvent>& happened) {
  Parts& p = *parts_;
  if (const auto message = p.keeper.TakeHangUp())
    happened.push_back(ReceiverEvent{EventKind::PortLost, *message, 0});
  // Back: the board learns what the window shows.
  if (p.keeper.Tick()) {
    p.tuning.ResendToBoard();
    happened.push_back(ReceiverEvent{EventKind::PortBack, {}, 0});
  }
}

void Receiver::Shutdown() {
  if (stage_ == Stage::Stopped) return;
  if (busy_.boot) {
    // The loader works on the open port; the shutdown waits until the boot has returned.
    busy_.shutdownPending = true;
    return;
  }
  RunShutdown();
}

void Receiver::RunShutdown() {
  stage_ = Stage::Stopped;
  busy_.shutdownPending = false;
  Guard([&] {
    Parts& p = *parts_;
    p.link.Close([&] { ResetBoard(); });
    if (p.link.Stream().Log().Logging()) {
      p.link.Stream().Log().Close();
      ui_.LoggingChanged(false);
    }
    p.sidecar.Close();
  });
  ui_.Stopped();
}

bool Receiver::Started() const {
  return stage_ != Stage::Created;
}
bool Receiver::Booting() const {
  return busy_.boot;
}
bool Receiver::IsStopped() const {
  return stage_ == Stage::Stopped;
}
bool Receiver::BootMode() const {
  return bootMode_;
}

// --- booting

int Receiver::BootFromAppDir() {
  if (busy_.boot) return -1;
  busy_.boot = true;
  ui_.BootStarted();
  Parts& p = *parts_;
  int code = -1;
  // Tuning changes made during the boot update the readouts only; their bytes would land
  // between the loader's. What the board must hold is sent once the boot is over.
  p.link.HoldCommands(true);
  if (p.loader.BootBoard(LoadFilePath(), kLoadRate, true))
    code = p.loader.TakeBootResult();
  p.link.HoldCommands(false);
  busy_.boot = false;
  ui_.BootEnded(code);
  return code;
}

std::string Receiver::LoadFilePath() const {
  if (options_.settings && !options_.settings->loadFile.empty()) return options_.settings->loadFile;
  return platform::DirHolding(files_, kLoadFileName) + kLoadFileName;
}

void Receiver::ShowBootFailure(int code) {
  // The box below tells the loss; the port is then reopened as after any hang-up.
  if (code == loader::kPortLost) parts_->keeper.MarkLost();
  Report(EventKind::BootFailed,
         loader::BootMessage(code, loader::Variant::Program) + " (" + kLoadFileName + ")", code);
}

bool Receiver::Reboot() {
  if (busy_.boot || stage_ == Stage::Stopped) return false;
  Guard([&] {
    if (!parts_->link.IsOpen()) {
      Report(EventKind::NoPort, "No COM port set");
      return;
    }
    BootOpenPort();
  });
  // A shutdown asked for during the boot goes ahead now that the port is free.
  if (busy_.shutdownPending) RunShutdown();
  return true;
}

void Receiver::BootOpenPort() {
  Parts& p = *parts_;
  p.link.DisableNotifications();
  const int code = BootFromAppDir();
  if (code == 0) {
    p.link.SetBaud(dsplink::kStreamRate);
    p.link.EnableNotifications();
    p.tuning.SetCentreFreq(p.tuning.CentreFreq());
    p.tuning.SetScanWidth(p.tuning.ScanWidthCode());
    // The new program starts at its own gain; the window's (changed during the boot,
    // perhaps) must reach it too.
    p.tuning.SetInputGain(p.tuning.InputGain());
  } else if (code > 0) {
    ShowBootFailure(code);
  }
}

void Receiver::TuneReopenedPort() {
  // Closing a port drops its lines, which resets the board behind it (and a simulated board
  // is a new one): in boot mode it is booted again, as at the start, or nothing would come.
  if (bootMode_)
    BootOpenPort();
  else
    parts_->tuning.ResendToBoard();
}

void Receiver::ResetBoard() {
  if (!busy_.boot) parts_->loader.ResetBoard();
}

// --- Setup

SetupValues Receiver::Setup() const {
  return {parts_->link.PortName(), bootMode_, parts_->tuning.InputGain()};
}

bool Receiver::ApplySetup(int portNumber, bool bootMode, int inputGain) {
  // The loader works on the open port; a port change waits until the boot is over.
  if (busy_.boot || stage_ == Stage::Stopped) return false;
  Guard([&] {
    Parts& p = *parts_;
    const char oldDigit = platform::PortDigit(p.link.PortName());
    if (portNumber != 0) p.link.SetPortName(platform::ComPortName(portNumber));
    bootMode_ = bootMode;
    p.tuning.SetInputGain(static_cast<std::uint8_t>(inputGain));
    // A setting that did not reach the file would be lost at the next start: say so once.
    // Settings given by value stay with this receiver.
    if (!options_.settings)
      if (const auto error = WriteSettingsFile(platform::PrepareSettingsFile(files_),
                                               p.link.PortName(), bootMode_, p.tuning.InputGain()))
        Report(EventKind::SettingsNotSaved, *error);
    if (p.keeper.Lost()) {
      // A dead port is opened again even under the same name.
      if (const auto error = p.keeper.ReopenNow()) {
        Report(EventKind::PortNotOpened, *error);
      } else {
        TuneReopenedPort();
        Report(EventKind::PortBack, {});
      }
    } else if (platform::PortDigit(p.link.PortName()) != oldDigit) {
      if (const auto error = p.link.Reopen()) {
        Report(EventKind::PortNotOpened, *error);
      } else {
        // The gain above went to the old port, whose queues the reopen discarded.
        TuneReopenedPort();
      }
    }
  });
  // A shutdown asked for during a boot of the new port goes ahead now.
  if (busy_.shutdownPending) RunShutdown();
  return true;
}

bool Receiver::ReopenPort() {
  if (busy_.boot || stage_ != Stage::Running) return false;
  bool open = false;
  Guard([&] {
    Parts& p = *parts_;
    if (p.link.IsOpen() && !p.keeper.Lost()) {
      open = true;
    } else if (!p.keeper.ReopenNow()) {
      // Reopen has set the stream rate and the notifications going, as after Setup.
      open = true;
      Report(EventKind::PortBack, {});
    }
  });
  if (!open) return false;
  // The board may have been reset or replaced meanwhile: it gets its program (or at least
  // the tuning) again. The columns keep their interval, which a boot's tuning resets.
  const std::uint16_t interval = parts_->tuning.SampleInterval();
  if (bootMode_)
    Reboot();
  else
    Guard([&] { parts_->tuning.ResendToBoard(); });
  if (parts_->tuning.SampleInterval() != interval) SetSampleInterval(interval);
  return PortOpen() && !PortLost();
}

bool Receiver::ApplySetup(int portNumber, bool bootMode, int inputGain, const std::string& device) {
  if (busy_.boot || stage_ == Stage::Stopped) return false;
  const int n = portNumber != 0 ? portNumber : platform::PortNumber(parts_->link.PortName());
  if (n == 0) return ApplySetup(portNumber, bootMode, inputGain);
  const bool inUse = platform::PortNumber(parts_->link.PortName()) == n;
  const bool changed = PortMapping(n) != device;
  if (const auto error = platform::WriteProfileStrings(platform::PrepareSettingsFile(files_), "ports",
                                                       {{platform::ComPortName(n), device}})) {
    Report(EventKind::SettingsNotSaved, "Unable to save the settings: " + *error);
  }
  if (!ApplySetup(portNumber, bootMode, inputGain)) return false;
  if (inUse && changed) {
    Guard([&] {
      // The same name on a new device: opened again there, and its board gets the tuning.
      if (const auto error = parts_->link.Reopen())
        Report(EventKind::PortNotOpened, *error);
      else
        TuneReopenedPort();
    });
  }
  return true;
}

std::string Receiver::PortMapping(int portNumber) const {
  try {
    return platform::ResolvePort(platform::ComPortName(portNumber), platform::SettingsDir(files_))
        .value_or(std::string());
  } catch (const std::exception&) {
    return std::string();
  }
}

// --- tuning

void Receiver::StepFreqUp() {
  Guard([&] { parts_->tuning.StepFreqUp(); });
}
void Receiver::StepFreqDown() {
  Guard([&] { parts_->tuning.StepFreqDown(); });
}
void Receiver::WidenScan() {
  Guard([&] { parts_->tuning.WidenScan(); });
}
void Receiver::NarrowScan() {
  Guard([&] { parts_->tuning.NarrowScan(); });
}
void Receiver::RaiseDisplayGain() {
  Guard([&] { parts_->tuning.RaiseDisplayGain(); });
}
void Receiver::LowerDisplayGain() {
  Guard([&] { parts_->tuning.LowerDisplayGain(); });
}
void Receiver::LengthenInterval() {
  Guard([&] { parts_->tuning.LengthenInterval(); });
}
void Receiver::ShortenInterval() {
  Guard([&] { parts_->tuning.ShortenInterval(); });
}

bool Receiver::EnterCentreFreq(std::string_view text) {
  bool taken = false;
  Guard([&] { taken = parts_->tuning.EnterCentreFreq(text); });
  return taken;
}

void Receiver::SetCentreFreq(double f) {
  Guard([&] { parts_->tuning.SetCentreFreq(f); });
}
void Receiver::SetScanWidth(std::uint8_t code) {
  Guard([&] { parts_->tuning.SetScanWidth(code); });
}
void Receiver::SetDisplayGain(double gain) {
  Guard([&] { parts_->tuning.SetDisplayGain(gain); });
}
void Receiver::SetSampleInterval(std::uint16_t ticks) {
  Guard([&] { parts_->tuning.SetSampleInterval(ticks); });
}
void Receiver::SetTuning(const TuningValues& values) {
  Guard([&] {
    controls::Tuning& t = parts_->tuning;
    if (t.CentreFreq() != values.centreFreq) t.SetCentreFreq(values.centreFreq);
    if (t.ScanWidthCode() != values.scanWidthCode) t.SetScanWidth(values.scanWidthCode);
    if (t.DisplayGain() != values.displayGain) t.SetDisplayGain(values.displayGain);
    // After the scan width, which sets its own interval.
    if (values.sampleInterval != 0 && t.SampleInterval() != values.sampleInterval)
      t.SetSampleInterval(values.sampleInterval);
  });
}

void Receiver::TuneToSpectrumX(int x) {
  Guard([&] {
    controls::Tuning& t = parts_->tuning;
    t.SetCentreFreq(analysis::SpectrumClickFreq(x, t.CentreFreq(), t.SampleRate()));
  });
}

void Receiver::TuneToDopplergramY(int y) {
  Guard([&] {
    controls::Tuning& t = parts_->tuning;
    if (const auto f = analysis::DopplergramClickFreq(y, t.CentreFreq(), t.SampleRate()))
      t.SetCentreFreq(*f);
  });
}

void Receiver::TuneToPeak() {
  Guard([&] { parts_->tuning.SetCentreFreq(parts_->trace.PeakFreq()); });
}

const controls::Tuning& Receiver::Tuning() const {
  return parts_->tuning;
}

analysis::CursorReadout Receiver::SpectrumCursor(int x, int y) {
  analysis::CursorReadout readout;
  Guard([&] {
    const controls::Tuning& t = parts_->tuning;
    readout = analysis::SpectrumCursorAt(x, y, t.CentreFreq(), t.SampleRate(), t.DisplayGain());
  });
  return readout;
}

analysis::CursorReadout Receiver::DopplergramCursor(int x, int y) {
  analysis::CursorReadout readout;
  Guard([&] {
    const controls::Tuning& t = parts_->tuning;
    readout = analysis::DopplergramCursorAt(parts_->doppler.Picture(), x, y, t.CentreFreq(),
                                        t.SampleRate(), t.DisplayGain());
  });
  return readout;
}

// --- pictures

const QImage& Receiver::SpectrumPicture() const {
  return parts_->trace.Picture();
}
const QImage& Receiver::DopplergramPicture() const {
  return parts_->doppler.Picture();
}
const analysis::Dopplergram& Receiver::Dopplergram() const {
  return parts_->doppler;
}

void Receiver::LoadDopplergram(QImage picture) {
  analysis::Dopplergram& d = parts_->doppler;
  d.Picture() = std::move(picture);
  d.SetDopplerColumn(static_cast<std::uint16_t>(d.Picture().width()));
  ui_.PictureChanged(Picture::Dopplergram);
}

void Receiver::ReplaceDopplergramPicture(QImage picture) {
  parts_->doppler.Picture() = std::move(picture);
  ui_.PictureChanged(Picture::Dopplergram);
}

void Receiver::Clear() {
  Guard([&] {
    parts_->doppler.Clear();
    ui_.PictureChanged(Picture::Dopplergram);
  });
}

void Receiver::SetPaused(bool paused) {
  paused_ = paused;
  ui_.PausedChanged(paused);
}

bool Receiver::Paused() const {
  return paused_;
}

// --- log

std::optional<std::string> Receiver::StartLog(const std::string& path) {
  dsplink::SampleStream& stream = parts_->link.Stream();
  auto error = stream.Log().Create(path);
  if (error) return error;
  ui_.LoggingChanged(true);
  if (const auto sidecarError =
          parts_->sidecar.Create(stream.Log().Path(), options_.program, stream.IWordWaiting()))
    Report(EventKind::SidecarFailed, *sidecarError);
  return std::nullopt;
}

std::optional<std::string> Receiver::StopLog() {
  auto error = parts_->link.Stream().Log().Close();
  ui_.LoggingChanged(false);
  CloseSidecar();
  return error;
}

void Receiver::CloseSidecar() {
  if (const auto error = parts_->sidecar.Close()) Report(EventKind::LogCloseFailed, *error);
}

void Receiver::NoteLogged(const TickTime* tick) {
  Parts& p = *parts_;
  const dsplink::LogFile& log = p.link.Stream().Log();
  if (!log.Logging()) {
    // The log stopped on a failed write: the sidecar ends with it.
    if (p.sidecar.IsOpen()) p.sidecar.Close();
    return;
  }
  const dsplink::LogTuning tuning{p.tuning.CentreFreq(), p.tuning.ScanWidthCode(),
                                  p.tuning.InputGain()};
  if (tick)
    p.sidecar.Tick(log.WordsLogged(), tuning, p.clock, tick->at, tick->utc);
  else
    p.sidecar.Observe(log.WordsLogged(), tuning, p.clock);
}

bool Receiver::Logging() const {
  return parts_->link.Stream().Log().Logging();
}

void Receiver::CheckLogWrite() {
  const auto error = parts_->link.Stream().Log().TakeError();
  if (!error) return;
  ui_.LoggingChanged(false);
  Report(EventKind::LogStopped, *error);
}

void Receiver::AddTickObserver(TickObserver observer) {
  tickObservers_.push_back(std::move(observer));
}

const analysis::PeakReadout& Receiver::LastPeak() const {
  return parts_->trace.Readout();
}

// --- port

bool Receiver::PortLost() const {
  return parts_->keeper.Lost();
}

bool Receiver::PortOpen() const {
  return parts_->link.IsOpen();
}
const std::string& Receiver::PortName() const {
  return parts_->link.PortName();
}
std::uint16_t Receiver::LineRate() const {
  return parts_->link.CommDCB().BaudRate;
}
const dsplink::SerialLink& Receiver::Link() const {
  return parts_->link;
}
void Receiver::WaitForEvent(platform::Micros timeout) {
  // Batched as the window's pump batches: after a service the port rests for the batch
  // interval, its bytes gathering in the device, so that a stream of a byte every few
  // milliseconds wakes the program ten times a second, not at every byte. The caller's
  // deadline (its next tick) still ends the wait on time, and bytes to send (a command)
  // go without waiting for the rest. While the port streams, the end of a rest takes what
  // has gathered and waits no longer (a simulated board would otherwise be woken again for
  // its next byte); a quiet port is waited on until it speaks.
  platform::Clock& clock = parts_->clock;
  const platform::Micros now = clock.Now();
  const platform::Micros deadline = now + std::max<platform::Micros>(timeout, 0);
  const platform::Micros restEnd = lastService_ + options_.batchRest;
  bool rested = false;
  if (lastService_ >= 0 && now < restEnd && !parts_->driver.OutputPending()) {
    clock.SleepUntil(std::min(deadline, restEnd));
    rested = true;
  }
  const bool streaming = std::exchange(received_, false);
  parts_->driver.WaitForEvent(rested && streaming
                                  ? 0
                                  : std::max<platform::Micros>(deadline - clock.Now(), 0));
  lastService_ = clock.Now();
  // The notifications this receiver's pump queued, and nobody else's events.
  QCoreApplication::sendPostedEvents(&parts_->pump, QEvent::MetaCall);
}
platform::Clock& Receiver::Clock() const {
  return parts_->clock;
}

void Receiver::CommNotify(std::uint16_t flags) {
  // A notification posted before a reboot turned them off must not read the loader's
  // answers out of the receive queue.
  if (busy_.boot || stage_ == Stage::Stopped) return;
  if ((flags & dsplink::CN_RECEIVE) != 0) received_ = true;
  Guard([&] { parts_->link.WMCommNotify(flags); });
  NoteLogged(/*tick=*/nullptr);
  // A log write that failed in that batch: shown once, logging has stopped.
  CheckLogWrite();
}

}  // namespace instrument
