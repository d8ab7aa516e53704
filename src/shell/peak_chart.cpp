#include "peak_chart.h"

#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QDateTime>
#include <QLegend>
#include <QLegendMarker>
#include <QLineSeries>
#include <QList>
#include <QPen>
#include <QPointF>
#include <QTimeZone>
#include <QVBoxLayout>
#include <QValueAxis>
#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "peak_history.h"

namespace shell {
namespace {

constexpr QSize kChartSize{720, 420};
constexpr double kHistorySeconds = peaklog::kHistorySpan / double(platform::kMicrosPerSecond);
// Smallest span a value axis shows, so that a steady line sits in the middle, not on an edge.
constexpr double kMinFreqSpan = 0.01;  // [Hz]
constexpr double kMinLevelSpan = 1.0;  // [dB]

// A step for time labels that gives about four to ten of them over `span` [s].
double LabelStep(double span) {
  // The first step giving at most ten intervals wins: 3600 s / 300 is 12, too many, so 600 is
  // taken and gives 6. Spans over 6000 s fall through to 900.
  for (double step : {5.0, 15.0, 30.0, 60.0, 120.0, 300.0, 600.0}) {
    if (span / step <= 10.0) return step;
  }
  return 900.0;
}

void FitAxis(QValueAxis& axis, double lo, double hi, double minSpan) {
  if (!(hi - lo >= minSpan)) {
    const double mid = 0.5 * (lo + hi);
    lo = mid - 0.5 * minSpan;
    hi = mid + 0.5 * minSpan;
  }
  const double margin = 0.05 * (hi - lo);
  axis.setRange(lo - margin, hi + margin);
  axis.applyNiceNumbers();
}

}  // namespace

double ChartSeconds(platform::Micros utc) {
  return static_cast<double>(utc) / platform::kMicrosPerSecond;
}

PeakChart::PeakChart(QWidget* parent)
    : QWidget(parent, Qt::Window),
      chart_(new QChart),
      freq_(new QLineSeries),
      level_(new QLineSeries),
      timeAxis_(new QCategoryAxis),
      freqAxis_(new QValueAxis),
      levelAxis_(new QValueAxis) {
  setWindowTitle(QString::fromLatin1(kPeakChartTitle));
  resize(kChartSize);

  freq_->setName(QStringLiteral("peak frequency"));
  freq_->setPen(QPen(kPeakFreqColour, 2));
  level_->setName(QStringLiteral("peak level"));
  level_->setPen(QPen(kPeakLevelColour, 2));
  chart_->addSeries(freq_);
  chart_->addSeries(level_);

  timeAxis_->setTitleText(QStringLiteral("UTC"));
  timeAxis_->setLabelsPosition(QCategoryAxis::AxisLabelsPositionOnValue);
  freqAxis_->setTitleText(QStringLiteral("frequency [Hz]"));
  freqAxis_->setLabelFormat(QStringLiteral("%.3f"));
  freqAxis_->setLinePenColor(kPeakFreqColour);
  levelAxis_->setTitleText(QStringLiteral("level [dB]"));
  levelAxis_->setLabelFormat(QStringLiteral("%.1f"));
  levelAxis_->setLinePenColor(kPeakLevelColour);
  chart_->addAxis(timeAxis_, Qt::AlignBottom);
  chart_->addAxis(freqAxis_, Qt::AlignLeft);
  chart_->addAxis(levelAxis_, Qt::AlignRight);
  // attachAxis needs series and axis to be in the chart already, so it comes after addSeries and
  // addAxis.
  freq_->attachAxis(timeAxis_);
  freq_->attachAxis(freqAxis_);
  level_->attachAxis(timeAxis_);
  level_->attachAxis(levelAxis_);

  view_ = new QChartView(chart_, this);
  view_->setRenderHint(QPainter::Antialiasing, false);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(view_);
  ShowRows({});
}

void PeakChart::SetTimeAxis(double first, double last) {
  const double span = last - first;
  const double step = LabelStep(span);
  for (const QString& label : timeAxis_->categoriesLabels()) timeAxis_->remove(label);
  timeAxis_->setRange(first, last);
  timeAxis_->setStartValue(first);
  // Below a minute the seconds are needed: QCategoryAxis refuses a label it already holds, and two
  // ticks within one minute would read the same.
  const QString format = step < 60.0 ? QStringLiteral("HH:mm:ss") : QStringLiteral("HH:mm");
  // Starts at the first multiple of step not before first: 1000007 with step 5 gives 1000010.
  for (double t = std::ceil(first / step) * step; t <= last; t += step) {
    // Rounded, because cutting a value just under a whole second would name the second before.
    const auto ms = static_cast<qint64>(std::llround(t * 1000.0));
    timeAxis_->append(QDateTime::fromMSecsSinceEpoch(ms, QTimeZone::utc()).toString(format), t);
  }
}

QLineSeries* PeakChart::AddSegmentSeries(const QPen& pen, QValueAxis* axis) {
  auto* series = new QLineSeries;
  series->setPen(pen);
  chart_->addSeries(series);
  series->attachAxis(timeAxis_);
  series->attachAxis(axis);
  // One legend entry per quantity: the newest segment's.
  for (QLegendMarker* marker : chart_->legend()->markers(series)) marker->setVisible(false);
  return series;
}

void PeakChart::ShowRows(const std::deque<peaklog::PeakRow>& rows) {
  // Runs of measurements, each a line of its own: rows that are no measurement leave a gap.
  std::vector<QList<QPointF>> freqRuns(1), levelRuns(1);
  double fLo = std::numeric_limits<double>::infinity(), fHi = -fLo;
  double lLo = fLo, lHi = -fLo;
  for (const peaklog::PeakRow& r : rows) {
    if (!r.Valid) {
      if (!freqRuns.back().isEmpty()) {
        freqRuns.emplace_back();
        levelRuns.emplace_back();
      }
      continue;
    }
    const double t = ChartSeconds(r.Utc);
    freqRuns.back().append({t, r.PeakFreq});
    levelRuns.back().append({t, r.PeakLevel});
    fLo = std::min(fLo, r.PeakFreq);
    fHi = std::max(fHi, r.PeakFreq);
    lLo = std::min(lLo, r.PeakLevel);
    lHi = std::max(lHi, r.PeakLevel);
  }
  if (freqRuns.size() > 1 && freqRuns.back().isEmpty()) {
    freqRuns.pop_back();
    levelRuns.pop_back();
  }
  // The newest run in freq_ and level_, the older ones in the segment series before them.
  const std::size_t older = freqRuns.size() - 1;
  while (olderFreq_.size() < older) {
    olderFreq_.push_back(AddSegmentSeries(freq_->pen(), freqAxis_));
    olderLevel_.push_back(AddSegmentSeries(level_->pen(), levelAxis_));
  }
  for (std::size_t k = 0; k < olderFreq_.size(); ++k) {
    olderFreq_[k]->replace(k < older ? freqRuns[k] : QList<QPointF>{});
    olderLevel_[k]->replace(k < older ? levelRuns[k] : QList<QPointF>{});
  }
  freq_->replace(freqRuns.back());
  level_->replace(levelRuns.back());
  if (rows.empty()) {
    // Nothing measured yet: empty axes, no times to name.
    for (const QString& label : timeAxis_->categoriesLabels()) timeAxis_->remove(label);
    timeAxis_->setRange(0.0, 1.0);
    FitAxis(*freqAxis_, 0.0, 0.0, kMinFreqSpan);
    FitAxis(*levelAxis_, 0.0, 0.0, kMinLevelSpan);
    return;
  }
  const double last = ChartSeconds(rows.back().Utc);
  // A single row still gets a span, so that the axis has room for it.
  const double first =
      std::min(std::max(ChartSeconds(rows.front().Utc), last - kHistorySeconds), last - 1.0);
  SetTimeAxis(first, last);
  // The axes fit the measurements only.
  if (fLo > fHi) fLo = fHi = lLo = lHi = 0.0;
  FitAxis(*freqAxis_, fLo, fHi, kMinFreqSpan);
  FitAxis(*levelAxis_, lLo, lHi, kMinLevelSpan);
}

}  // namespace shell
