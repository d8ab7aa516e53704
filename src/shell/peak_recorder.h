#pragma once
// The window's peak measurement: each tick's peak goes into the last hour's history, into
// the peak log while it runs, and into the chart while it is shown. It owns the two File
// menu items "Peak Log" (checked while logging) and "Peak Chart".

#include <QObject>
#include <span>

#include "clock.h"
#include "fft.h"
#include "peak_history.h"
#include "peak_log.h"
#include "peak_tracker.h"

class QAction;
class QMenu;
class QWidget;

namespace platform {
class Clock;
}

namespace shell {

class PeakChart;
class Ui;

inline constexpr char kPeakLogItem[] = "Peak Log";
inline constexpr char kPeakChartItem[] = "Peak Chart";

class PeakRecorder final : public QObject {
 public:
  // Adds the two items to `file` before `before`; the chart becomes a window of `window`'s.
  PeakRecorder(Ui& ui, QMenu& file, QAction* before, QWidget& window);
  ~PeakRecorder() override;

  QAction* PeakLog1;
  QAction* PeakChart1;

  // One tick's spectrum (log power [B]) and block at the tuning it was taken with; `fresh`:
  // the block is full of samples taken at that tuning, so its peak is a measurement. utc:
  // the tick's calendar time [µs since 1970], the one its sidecar record holds; windowUtc:
  // when the middle of the block was at the board's input.
  void Tick(std::span<const double, analysis::kBins> logPower, const analysis::SampleBlock& block,
            double CentreFreq, double SampleRate, bool fresh, platform::Micros utc,
            platform::Micros windowUtc);
  // Stops the log (shutdown); an error closing it is shown.
  void Close();

  // Stops a running log; otherwise asks for a file and starts one. Cancelling changes nothing;
  // a file that cannot be created is reported.
  void PeakLog1Click();
  // Opens the chart window, or brings it to the front.
  void PeakChart1Click();

  const peaklog::PeakLog& Log() const { return log_; }
  const peaklog::PeakHistory& History() const { return history_; }
  PeakChart* Chart() const { return chart_; }  // null until first opened

 private:
  void ShowState();

  Ui& ui_;
  QWidget& window_;
  peaklog::PeakLog log_;
  peaklog::PeakHistory history_;
  analysis::PeakTracker tracker_;
  PeakChart* chart_ = nullptr;  // owned by window_
};

}  // namespace shell
