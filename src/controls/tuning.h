#pragma once
// The four tuning settings and the input gain: each is changed only by its setter, which stores
// the value, updates its caption and queues the board's command bytes.

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "tuning_view.h"

namespace controls {

using ByteSink = std::function<void(std::uint8_t)>;  // stands for QueueByte
using BeepHook = std::function<void()>;              // stands for MessageBeep(0)

class Tuning {
 public:
  static constexpr double kMaxFreq = 4000.0;  // [Hz] top of the typed range and spin
  static constexpr double kMinDisplayGain = -6.0;             // [10 dB]
  static constexpr double kMaxDisplayGain = 9.0;              // [10 dB]
  static constexpr std::uint16_t kMaxSampleInterval = 32768;  // [ticks]

  // Empty hooks are allowed: bytes are then dropped, as for a closed port, and beeps are silent.
  explicit Tuning(ByteSink queueByte = {}, BeepHook beep = {}, TuningView* view = nullptr);

  void SetView(TuningView* view) { view_ = view; }
  void SetByteSink(ByteSink queueByte) { queueByte_ = std::move(queueByte); }
  void SetBeep(BeepHook beep) { beep_ = std::move(beep); }

  double CentreFreq() const { return centreFreq_; }                 // [Hz]
  std::uint8_t ScanWidthCode() const { return scanWidthCode_; }     // 0..5
  double SampleRate() const { return sampleRate_; }                 // [complex samples/s]
  double DisplayGain() const { return displayGain_; }               // [10 dB]
  std::uint16_t SampleInterval() const { return sampleInterval_; }  // [ticks per line]
  std::uint16_t IntervalCount() const { return intervalCount_; }    // [ticks]
  std::uint8_t InputGain() const { return inputGain_; }             // [1.5 dB]

  // The captions as the setters last wrote them.
  const std::string& CentreFreqCaption() const { return centreFreqCaption_; }
  const std::string& SampleIntervalCaption() const { return sampleIntervalCaption_; }
  const std::string& ScanWidthCaption() const { return scanWidthCaption_; }
  const std::string& DisplayGainCaption() const { return displayGainCaption_; }

  void SetCentreFreq(double f);
  // Throws std::out_of_range for k > 15, where 2^k no longer fits the interval.
  void SetScanWidth(std::uint8_t k);
  void SetDisplayGain(double g);
  void SetSampleInterval(std::uint16_t n);
  // Throws std::out_of_range for v > 63, which the gain command cannot carry.
  void SetInputGain(std::uint8_t v);

  // Queues the input gain, centre frequency and scan width as they stand, changing nothing
  // (a board on a newly opened port learns what the window shows).
  void ResendToBoard() const;

  void StepFreqUp();
  void StepFreqDown();
  void WidenScan();
  void NarrowScan();
  void RaiseDisplayGain();
  void LowerDisplayGain();
  void LengthenInterval();
  void ShortenInterval();
  // Enter in CfreqEdit with its whole text; returns whether the frequency was taken.
  bool EnterCentreFreq(std::string_view text);

  // One timer tick counted; true when a dopplergram line is due (the count restarts then).
  bool CountTick();

 private:
  void Queue(std::uint8_t byte) const;
  void Beep() const;

  ByteSink queueByte_;
  BeepHook beep_;
  TuningView* view_ = nullptr;

  double centreFreq_ = 1000.0;  // [Hz]
  std::uint8_t scanWidthCode_ = 0;
  double sampleRate_ = 100.0;         // [complex samples/s]
  double displayGain_ = 0.0;          // [10 dB]
  std::uint16_t sampleInterval_ = 1;  // [ticks per line]
  std::uint16_t intervalCount_ = 0;   // [ticks]
  std::uint8_t inputGain_ = 0;        // [1.5 dB]

  std::string centreFreqCaption_ = "1000.0";
  std::string sampleIntervalCaption_;
  std::string scanWidthCaption_;
  std::string displayGainCaption_;
};

}  // namespace controls
