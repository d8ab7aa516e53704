/*
 * Holds the receiver's tuning and display settings and keeps three things in step with them: the
 * caption texts, the view and the board. The step and entry methods check their limits and then go
 * through the setters, which store the value, renew the caption, show it and, for settings the
 * board needs, queue the command bytes. Setting the scan width also sets the sample interval.
 * CountTick uses that interval to tell which ticks complete a column.
 */
#include "tuning.h"

#include <stdexcept>

#include "dsp_commands.h"
#include "number_text.h"
#include "tuning_texts.h"

namespace controls {
namespace {

// One spin step of the centre frequency is a tenth of the displayed scan width.
constexpr double kFreqStepDivisor = 12.5;
constexpr double kBaseSampleRate = 100.0;  // [complex samples/s] at scan-width code 0
// 1 << 15 is 32768, the largest power of two that the 16-bit sample interval can hold; code 16
// would turn it into 0.
constexpr std::uint8_t kMaxCodeForInterval = 15;
constexpr std::uint8_t kMaxEncodableGain = 63;

}  // namespace

// The sink, the hook and the view may each be empty or null; they are tested before use.
Tuning::Tuning(ByteSink queueByte, BeepHook beep, TuningView* view)
    : queueByte_(std::move(queueByte)), beep_(std::move(beep)), view_(view) {}

void Tuning::Queue(std::uint8_t byte) const {
  if (queueByte_) queueByte_(byte);
}

void Tuning::Beep() const {
  if (beep_) beep_();
}

void Tuning::SetCentreFreq(double f) {
  centreFreq_ = f;
  centreFreqCaption_ = texts::FixedForm(f);
  if (view_) view_->ShowCentreFreq(centreFreqCaption_);
  for (std::uint8_t byte : dsplink::FrequencyCommand(f)) Queue(byte);
}

void Tuning::SetScanWidth(std::uint8_t k) {
  if (k > kMaxCodeForInterval) throw std::out_of_range("scan-width code above 15");
  scanWidthCode_ = k;
  // Replaces an interval the user chose earlier. Code 3 gives 8 ticks per column and 12.5
  // samples/s.
  SetSampleInterval(static_cast<std::uint16_t>(1u << k));
  sampleRate_ = kBaseSampleRate / static_cast<double>(1u << k);
  scanWidthCaption_ = ScanWidthText(sampleRate_);
  if (view_) view_->ShowScanWidth(scanWidthCaption_);
  Queue(dsplink::ScanWidthCommand(k));
}

// Sends the stored values without going through the setters, because SetScanWidth would reset the
// sample interval and the tick count.
void Tuning::ResendToBoard() const {
  Queue(dsplink::InputGainCommand(inputGain_));
  for (std::uint8_t byte : dsplink::FrequencyCommand(centreFreq_)) Queue(byte);
  Queue(dsplink::ScanWidthCommand(scanWidthCode_));
}

void Tuning::SetDisplayGain(double g) {
  displayGain_ = g;
  displayGainCaption_ = DisplayGainText(g);
  if (view_) view_->ShowDisplayGain(displayGainCaption_);
}

void Tuning::SetSampleInterval(std::uint16_t n) {
  sampleInterval_ = n;
  // Starts the count afresh, so the first column at the new interval gets its full n ticks.
  intervalCount_ = 0;
  sampleIntervalCaption_ = SampleIntervalText(n);
  if (view_) view_->ShowSampleInterval(sampleIntervalCaption_);
}

void Tuning::SetInputGain(std::uint8_t v) {
  if (v > kMaxEncodableGain) throw std::out_of_range("input gain above 63");
  inputGain_ = v;
  Queue(dsplink::InputGainCommand(v));
}

void Tuning::StepFreqUp() {
  // At code 0 a step is 100 / 12.5 = 8 Hz, at code 3 it is 1 Hz.
  if (centreFreq_ < kMaxFreq) SetCentreFreq(centreFreq_ + sampleRate_ / kFreqStepDivisor);
}

void Tuning::StepFreqDown() {
  if (centreFreq_ > 0.0) SetCentreFreq(centreFreq_ - sampleRate_ / kFreqStepDivisor);
}

// A lower code is a wider scan. At either end the scan methods do nothing, without the beep that
// the gain and interval methods give.
void Tuning::WidenScan() {
  if (scanWidthCode_ > 0) SetScanWidth(static_cast<std::uint8_t>(scanWidthCode_ - 1));
}

void Tuning::NarrowScan() {
  if (scanWidthCode_ < dsplink::kMaxScanWidthCode)
    SetScanWidth(static_cast<std::uint8_t>(scanWidthCode_ + 1));
}

void Tuning::RaiseDisplayGain() {
  if (displayGain_ < kMaxDisplayGain)
    SetDisplayGain(displayGain_ + 1.0);
  else
    Beep();
}

void Tuning::LowerDisplayGain() {
  if (displayGain_ > kMinDisplayGain)
    SetDisplayGain(displayGain_ - 1.0);
  else
    Beep();
}

void Tuning::LengthenInterval() {
  if (sampleInterval_ < kMaxSampleInterval)
    SetSampleInterval(static_cast<std::uint16_t>(sampleInterval_ * 2));
  else
    Beep();
}

void Tuning::ShortenInterval() {
  if (sampleInterval_ > 1)
    SetSampleInterval(static_cast<std::uint16_t>(sampleInterval_ / 2));
  else
    Beep();
}

bool Tuning::EnterCentreFreq(std::string_view text) {
  const auto value = texts::ParseDecimal(text);
  // Both bounds are excluded. Refused text changes neither the frequency nor the board; the view
  // is shown the current value again in place of what was typed.
  if (value && *value > 0.0 && *value < kMaxFreq) {
    SetCentreFreq(*value);
    return true;
  }
  centreFreqCaption_ = texts::FixedForm(centreFreq_);
  if (view_) view_->ShowCentreFreq(centreFreqCaption_);
  Beep();
  return false;
}

// True on the last tick of each interval: at 4 the answers run false, false, false, true; at 1
// each tick is true.
bool Tuning::CountTick() {
  ++intervalCount_;
  if (intervalCount_ < sampleInterval_) return false;
  intervalCount_ = 0;
  return true;
}

}  // namespace controls
