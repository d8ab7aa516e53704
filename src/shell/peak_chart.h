#pragma once
// The "Peak Chart" window: the peaks of the last hour, frequency and level against UTC, as a
// strip chart beside the main window (not modal). It draws what it is given; the recorder
// hands it the history on every tick while it is shown.

#include <QColor>
#include <QWidget>
#include <deque>
#include <vector>

#include "peak_row.h"

class QCategoryAxis;
class QChart;
class QChartView;
class QLineSeries;
class QPen;
class QValueAxis;

namespace shell {

inline constexpr char kPeakChartTitle[] = "Peak Chart";
inline const QColor kPeakFreqColour{0, 0, 192};   // the frequency's line
inline const QColor kPeakLevelColour{192, 0, 0};  // the level's line

class PeakChart final : public QWidget {
 public:
  explicit PeakChart(QWidget* parent = nullptr);

  // Shows these rows (oldest first): the time axis spans them, up to the last hour, with UTC
  // labels; each value axis fits the measurements. Rows that are no measurement break the
  // lines: the newest run is in FrequencySeries() and LevelSeries(), older runs in
  // OlderFrequencySeries() (oldest first; unused ones empty).
  void ShowRows(const std::deque<peaklog::PeakRow>& rows);

  QChartView* View() const { return view_; }
  QChart* Chart() const { return chart_; }
  QLineSeries* FrequencySeries() const { return freq_; }
  QLineSeries* LevelSeries() const { return level_; }
  QCategoryAxis* TimeAxis() const { return timeAxis_; }
  const std::vector<QLineSeries*>& OlderFrequencySeries() const { return olderFreq_; }

 private:
  void SetTimeAxis(double first, double last);  // [s since the epoch]
  QLineSeries* AddSegmentSeries(const QPen& pen, QValueAxis* axis);

  QChart* chart_;
  QChartView* view_;
  QLineSeries* freq_;
  QLineSeries* level_;
  QCategoryAxis* timeAxis_;
  QValueAxis* freqAxis_;
  QValueAxis* levelAxis_;
  std::vector<QLineSeries*> olderFreq_;   // owned by chart_
  std::vector<QLineSeries*> olderLevel_;  // owned by chart_
};

// Seconds since the epoch of a row's time, the chart's x.
double ChartSeconds(platform::Micros utc);

}  // namespace shell
