#include "receiver_instrument.h"

#include <QCoreApplication>
#include <memory>
#include <utility>

#include "dopplergram.h"
#include "dsp_commands.h"
#include "peak_estimate.h"
#include "peak_tracker.h"
#include "port_names.h"
#include "tuning.h"

namespace station {
namespace {

constexpr int kStationReceiveQueue = 65535;  // [bytes] the comm driver's largest queue
// [µs] the port's rest between two services: four wake-ups a second for the board's stream.
// The queue above holds 34 s of the line's 1920 bytes/s, so a burst (a gap filled with
// silence, a late sound card) waits there; a tick's deadline still ends a rest on time.
constexpr platform::Micros kStationBatchRest = 250'000;

}  // namespace

instrument::ReceiverSettings ReceiverSettingsOf(const CaptureConfig& config,
                                                const std::string& device,
                                                const std::string& loadFile) {
  instrument::ReceiverSettings s;
  // A COMn keeps its name in the receiver's texts; a device given as such is the first port.
  s.portName = platform::PortNumber(config.port) != 0 ? config.port : "COM1";
  s.device = device;
  s.bootMode = config.boot;
  s.inputGain = config.inputGain;
  s.loadFile = loadFile;
  s.tuning.centreFreq = config.centre;
  s.tuning.scanWidthCode = config.scanWidthCode;
  s.tuning.displayGain = config.displayGain;
  s.tuning.sampleInterval = ColumnInterval(config);
  s.utcTimes = config.timeZone == TimeZone::Utc;
  return s;
}

// The receiver's user: what it reports becomes a line, except what the station tells in its
// own words (the port's loss and return, a raw log that stopped).
class ReceiverInstrument::Ui final : public instrument::ReceiverUi {
 public:
  explicit Ui(std::function<void(const std::string&)> messages) : messages_(std::move(messages)) {}
  void Happened(const instrument::ReceiverEvent& event) override {
    using instrument::EventKind;
    switch (event.kind) {
      case EventKind::PortLost:
      case EventKind::PortBack:
        return;
      case EventKind::LogStopped:
        if (wantLog) logStop_ = "the raw log stopped: " + event.text;
        return;
      default:
        if (messages_ && !event.text.empty()) messages_(event.text);
    }
  }
  std::optional<std::string> TakeLogStop() { return std::exchange(logStop_, std::nullopt); }

  bool wantLog = false;  // a log is open on purpose: its end is a failure

 private:
  std::function<void(const std::string&)> messages_;
  std::optional<std::string> logStop_;
};

ReceiverInstrument::ReceiverInstrument(platform::DeviceFactory& devices,
                                       instrument::ReceiverSettings settings, std::string program,
                                       std::function<void(const std::string&)> messages)
    : devices_(devices), ui_(std::make_unique<Ui>(std::move(messages))) {
  instrument::ReceiverOptions options;
  options.settings = std::move(settings);
  options.program = std::move(program);
  // The largest the driver takes, over a minute at 80 Hz: a loop held up by a slow disk, a
  // grab or another channel's tick loses none of the board's words.
  options.receiveQueue = kStationReceiveQueue;
  options.batchRest = kStationBatchRest;
  // The loader's waits and the FFT's stages let this thread's other events run.
  options.dispatch = [] { QCoreApplication::processEvents(); };
  receiver_ = std::make_unique<instrument::Receiver>(devices_, std::move(options), *ui_);
  // The carrier followed from tick to tick, as tirnak's peak log follows it.
  auto tracker = std::make_shared<analysis::PeakTracker>();
  receiver_->AddTickObserver([this, tracker](const instrument::TickSpectrum& t) {
    TickReport report;
    report.centreFreq = t.centreFreq;
    report.sampleRate = t.sampleRate;
    report.valid = t.fresh;
    if (!t.fresh) tracker->Forget();
    // The offset is measured from the frequency the board's oscillator really runs at.
    const double tuned = dsplink::TunedFrequency(t.centreFreq);
    report.peak = t.fresh ? tracker->Measure(t.logPower, t.samples, tuned, t.sampleRate)
                          : analysis::EstimatePeak(t.logPower, tuned, t.sampleRate);
    report.logPower = t.logPower;
    report.columnDrawn = t.lineDrawn;
    report.utc = t.utc;
    report.windowUtc = t.windowUtc;
    tick_ = report;
  });
}

ReceiverInstrument::~ReceiverInstrument() = default;

bool ReceiverInstrument::Start() {
  receiver_->Start();
  return receiver_->PortOpen();
}

std::optional<TickReport> ReceiverInstrument::Tick() {
  tick_.reset();
  receiver_->Tick();
  if (receiver_->PortLost()) return std::nullopt;
  return tick_;
}

const analysis::Dopplergram& ReceiverInstrument::Dopplergram() const {
  return receiver_->Dopplergram();
}

bool ReceiverInstrument::TakePortLost() {
  const bool lost = receiver_->PortLost();
  const bool news = lost && !lostTold_;
  lostTold_ = lost;
  return news;
}

bool ReceiverInstrument::Reopen() {
  if (!receiver_->ReopenPort()) return false;
  lostTold_ = false;
  return true;
}

FileError ReceiverInstrument::StartLog(const std::string& path) {
  const auto error = receiver_->StartLog(path);
  ui_->wantLog = !error;
  return error;
}

FileError ReceiverInstrument::StopLog() {
  ui_->wantLog = false;
  return receiver_->StopLog();
}

bool ReceiverInstrument::Logging() const {
  return receiver_->Logging();
}

FileError ReceiverInstrument::TakeLogError() {
  return ui_->TakeLogStop();
}

void ReceiverInstrument::Shutdown() {
  ui_->wantLog = false;
  receiver_->Shutdown();
}

void ReceiverInstrument::WaitForEvent(platform::Micros timeout) {
  receiver_->WaitForEvent(timeout);
}

}  // namespace station
