#include "peak_recorder.h"

#include <QAction>
#include <QMenu>
#include <QString>

#include "clock.h"
#include "dialogs.h"
#include "dsp_commands.h"
#include "peak_chart.h"
#include "peak_estimate.h"

namespace shell {

PeakRecorder::PeakRecorder(Ui& ui, QMenu& file, QAction* before, QWidget& window)
    : ui_(ui), window_(window) {
  PeakLog1 = new QAction(QString::fromLatin1(kPeakLogItem), &file);
  PeakLog1->setObjectName(QStringLiteral("PeakLog1"));
  PeakLog1->setCheckable(true);
  PeakChart1 = new QAction(QString::fromLatin1(kPeakChartItem), &file);
  PeakChart1->setObjectName(QStringLiteral("PeakChart1"));
  file.insertAction(before, PeakLog1);
  file.insertAction(before, PeakChart1);
  connect(PeakLog1, &QAction::triggered, this, &PeakRecorder::PeakLog1Click);
  connect(PeakChart1, &QAction::triggered, this, &PeakRecorder::PeakChart1Click);
}

PeakRecorder::~PeakRecorder() = default;

void PeakRecorder::ShowState() {
  // setChecked does not emit triggered, so this cannot call PeakLog1Click again.
  PeakLog1->setChecked(log_.Logging());
}

void PeakRecorder::PeakLog1Click() {
  if (log_.Logging()) {
    const auto error = log_.Close();
    // Done before the box opens, so the menu is right while the box waits.
    ShowState();
    if (error) ui_.ErrorBox(QString::fromStdString(*error));
    return;
  }
  ShowState();  // a trigger toggled the check; it follows the log, not the click
  // A save dialog, as the raw log's: an old file is replaced without asking.
  const QString path =
      ui_.GetSaveFileName(QStringLiteral("Open Peak Log File"), QStringLiteral("peak logs (*.csv)"),
                          QStringLiteral("csv"));
  if (path.isEmpty()) return;
  const auto error = log_.Create(path.toStdString());
  ShowState();
  if (error) ui_.ErrorBox(QString::fromStdString(*error));
}

void PeakRecorder::PeakChart1Click() {
  // Made on first use and kept: closing the window only hides it, so the same chart is shown
  // again.
  if (!chart_) chart_ = new PeakChart(&window_);
  chart_->ShowRows(history_.Rows());
  chart_->show();
  chart_->raise();
  chart_->activateWindow();
}

void PeakRecorder::Tick(std::span<const double, analysis::kBins> logPower,
                        const analysis::SampleBlock& block, double CentreFreq, double SampleRate,
                        bool fresh, platform::Micros utc, platform::Micros windowUtc) {
  // A block that is no measurement neither feeds the tracker nor goes into the log; the chart
  // shows a gap for it.
  if (!fresh) tracker_.Forget();
  // The offset is measured from the frequency the board's oscillator really runs at.
  const double tuned = dsplink::TunedFrequency(CentreFreq);
  const auto peak = fresh ? tracker_.Measure(logPower, block, tuned, SampleRate)
                          : analysis::EstimatePeak(logPower, tuned, SampleRate);
  const auto row = peaklog::MakePeakRow(utc, windowUtc, CentreFreq, SampleRate, peak, fresh);
  history_.Add(row);
  if (chart_ && chart_->isVisible()) chart_->ShowRows(history_.Rows());
  if (!log_.Logging()) return;
  log_.Write(row);
  if (const auto error = log_.TakeError()) {
    ShowState();
    ui_.ErrorBox(QString::fromStdString(*error));
  }
}

void PeakRecorder::Close() {
  const auto error = log_.Close();
  ShowState();
  if (error) ui_.ErrorBox(QString::fromStdString(*error));
}

}  // namespace shell
