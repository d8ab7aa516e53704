#include "receiver_instrument.h"

#include <memory>

#include "peak_tracker.h"

#include <QCoreApplication>

#include "comm_port.h"
#include "dopplergram.h"
#include "peak_estimate.h"
#include "serial_link.h"
#include "tuning.h"

namespace cli {
namespace {

// Far more steps than any setting needs: a receiver that does not move ends the loop.
constexpr int kMaxSteps = 64;

}  // namespace

// The receiver's user: its boxes become lines; a log that stopped is noted.
class ReceiverInstrument::Ui final : public instrument::ReceiverUi {
 public:
  explicit Ui(std::function<void(const std::string&)> messages) : messages_(std::move(messages)) {}
  void ShowError(const std::string& text) override {
    lastError_ = text;
    if (holding) {
      held.push_back(text);
    } else if (messages_ && !quiet) {
      messages_(text);
    }
  }
  void Release(bool tell) {
    if (tell && messages_)
      for (const std::string& text : held) messages_(text);
    held.clear();
  }
  void LoggingChanged(bool logging) override {
    if (!logging && wantLog) logStopped_ = true;
  }
  std::optional<std::string> TakeLogStop() {
    if (!logStopped_) return std::nullopt;
    logStopped_ = false;
    return "the raw log stopped" + (lastError_.empty() ? std::string() : ": " + lastError_);
  }

  bool quiet = false;    // retries of a port that never opened: known already
  bool holding = false;  // during a tick: told after it, unless the port was lost in it
  std::vector<std::string> held;
  bool wantLog = false;  // a log is open on purpose: its end is a failure

 private:
  std::function<void(const std::string&)> messages_;
  std::string lastError_;
  bool logStopped_ = false;
};

ReceiverInstrument::ReceiverInstrument(platform::DeviceFactory& devices, std::string appDir,
                                       const station::CaptureConfig& config, std::string program,
                                       std::function<void(const std::string&)> messages)
    : devices_(devices),
      appDir_(std::move(appDir)),
      config_(config),
      program_(std::move(program)),
      ui_(std::make_unique<Ui>(std::move(messages))) {}

ReceiverInstrument::~ReceiverInstrument() = default;

bool ReceiverInstrument::StartReceiver() {
  instrument::ReceiverOptions options;
  options.appDir = appDir_;
  options.program = program_;
  options.dispatch = [] { QCoreApplication::processEvents(); };
  receiver_ = std::make_unique<instrument::Receiver>(devices_, options, *ui_);
  // The carrier followed from tick to tick, as tirnak's peak log follows it.
  auto tracker = std::make_shared<analysis::PeakTracker>();
  receiver_->AddTickObserver([this, tracker](const instrument::TickSpectrum& t) {
    station::TickReport report;
    report.centreFreq = t.centreFreq;
    report.sampleRate = t.sampleRate;
    report.valid = t.fresh;
    if (!t.fresh) tracker->Forget();
    report.peak = t.fresh ? tracker->Measure(t.logPower, t.samples, t.centreFreq, t.sampleRate)
                          : analysis::EstimatePeak(t.logPower, t.centreFreq, t.sampleRate);
    tick_ = report;
  });
  receiver_->Start();
  Tune();
  return receiver_->PortOpen();
}

void ReceiverInstrument::Tune() {
  instrument::Receiver& r = *receiver_;
  r.SetCentreFreq(config_.centre);
  for (int i = 0; i < kMaxSteps && r.Tuning().ScanWidthCode() < config_.scanWidthCode; ++i)
    r.NarrowScan();
  for (int i = 0; i < kMaxSteps && r.Tuning().DisplayGain() < config_.displayGain; ++i)
    r.RaiseDisplayGain();
  for (int i = 0; i < kMaxSteps && r.Tuning().DisplayGain() > config_.displayGain; ++i)
    r.LowerDisplayGain();
  // After the scan width, which sets its own interval.
  const std::uint16_t interval = station::ColumnInterval(config_);
  for (int i = 0; i < kMaxSteps && r.Tuning().SampleInterval() < interval; ++i)
    r.LengthenInterval();
  for (int i = 0; i < kMaxSteps && r.Tuning().SampleInterval() > interval; ++i) r.ShortenInterval();
}

bool ReceiverInstrument::Start() {
  return StartReceiver();
}

std::optional<station::TickReport> ReceiverInstrument::Tick() {
  tick_.reset();
  const bool wasLost = receiver_->PortLost();
  ui_->holding = true;
  receiver_->Tick();
  ui_->holding = false;
  // The receiver's own box for a port that went away: the station tells that itself.
  ui_->Release(wasLost || !receiver_->PortLost());
  if (receiver_->PortLost()) return std::nullopt;
  return tick_;
}

const analysis::Dopplergram& ReceiverInstrument::Dopplergram() const {
  return std::as_const(*receiver_).Dopplergram();
}

bool ReceiverInstrument::TakePortLost() {
  const bool lost = receiver_->PortLost();
  const bool news = lost && !lostTold_;
  lostTold_ = lost;
  return news;
}

bool ReceiverInstrument::Reopen() {
  // The receiver opens a lost port again by itself at its ticks; once it has, the board is
  // booted (it may have been reset or replaced) and tuned.
  if (receiver_->PortOpen()) {
    if (receiver_->PortLost()) return false;
    lostTold_ = false;
    if (config_.boot) receiver_->Reboot();
    Tune();
    return true;
  }
  return Restart();
}

bool ReceiverInstrument::Restart() {
  // The live picture goes on in the new receiver, its gap included.
  const analysis::Dopplergram& old = std::as_const(*receiver_).Dopplergram();
  const QImage picture = old.Picture();
  const std::uint16_t column = old.DopplerColumn();
  const double lastLine = old.LastLineTime();
  ui_->wantLog = false;
  receiver_->Shutdown();
  receiver_.reset();
  ui_->quiet = true;
  const bool open = StartReceiver();
  ui_->quiet = false;
  analysis::Dopplergram& now = receiver_->Dopplergram();
  now.Picture() = picture;
  now.SetDopplerColumn(column);
  now.SetLastLineTime(lastLine);
  return open;
}

station::FileError ReceiverInstrument::StartLog(const std::string& path) {
  const auto error = receiver_->StartLog(path);
  ui_->wantLog = !error;
  return error;
}

station::FileError ReceiverInstrument::StopLog() {
  ui_->wantLog = false;
  return receiver_->StopLog();
}

bool ReceiverInstrument::Logging() const {
  return receiver_ && receiver_->Logging();
}

station::FileError ReceiverInstrument::TakeLogError() {
  return ui_->TakeLogStop();
}

void ReceiverInstrument::Shutdown() {
  ui_->wantLog = false;
  if (receiver_) receiver_->Shutdown();
}

void ReceiverInstrument::WaitForEvent(platform::Micros timeout) {
  receiver_->Driver().WaitForEvent(timeout);
  QCoreApplication::processEvents();
}

}  // namespace cli
