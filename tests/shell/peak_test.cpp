// The peak log and the peak chart of the window: the File menu items, the CSV written tick by
// tick on the virtual clock, a failed write, and the chart drawn offscreen.
#include <QAction>
#include <QCategoryAxis>
#include <QChart>
#include <QChartView>
#include <QImage>
#include <QLineSeries>
#include <QMenu>
#include <QTimer>
#include <QValueAxis>
#include <sstream>

#include "file_size_limit.h"
#include "peak_chart.h"
#include "peak_recorder.h"
#include "window_fixture.h"

namespace shell::testing {
namespace {

using platform::kMicrosPerSecond;
using testsupport::FileSizeLimit;
constexpr platform::Micros kTick = TForm1::kTimerInterval * 1000;  // [µs]
// 2026-12-24T03:04:05.678Z
constexpr platform::Micros kUtc = 1'798'081'445'678'000;

std::vector<std::string> Lines(const std::string& path) {
  std::ifstream in(path);
  std::vector<std::string> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Fields(const std::string& line) {
  std::vector<std::string> fields;
  std::stringstream in(line);
  for (std::string f; std::getline(in, f, ',');) fields.push_back(f);
  return fields;
}

class PeakTest : public WindowTest {
 protected:
  // Started, with the real-time timer stopped: the test ticks on the virtual clock itself,
  // and a tick of the wall clock would add a row.
  TForm1& StartWithoutTimer() {
    TForm1& form = Start();
    form.Timer1->stop();
    return form;
  }
  // A started window on a booted board hearing a tone 10 Hz above the centre, its rings full.
  TForm1& StartOnTone(const std::string& ini = {}) {
    if (ini.empty()) {
      WriteBoardIni(/*boot=*/true, 0, "signal=tone:1010");
    } else {
      WriteIni(ini);
    }
    TForm1& form = StartWithoutTimer();
    EXPECT_TRUE(ui_.errors.isEmpty()) << ui_.errors.join(QLatin1Char('|')).toStdString();
    Run(4 * kMicrosPerSecond);
    clock_.SetUtc(kUtc);
    return form;
  }
  // Ticks as the timer does, n times, a timer interval apart; the calendar time of each.
  std::vector<platform::Micros> Tick(TForm1& form, int n) {
    std::vector<platform::Micros> times;
    for (int i = 0; i < n; ++i) {
      times.push_back(clock_.Utc());
      form.Timer1Timer();
      Run(kTick);
    }
    return times;
  }
};

TEST_F(PeakTest, TheLogHasAHeaderAndARowPerTickWhileTheItemIsChecked) {
  TForm1& form = StartOnTone();
  QAction& item = *form.Peaks().PeakLog1;
  EXPECT_TRUE(item.isCheckable());
  EXPECT_FALSE(item.isChecked());
  const std::string path = AppPath("peaks.csv");
  ui_.saveFileName = QString::fromStdString(path);
  item.trigger();
  EXPECT_EQ(ui_.fileDialogTitles.value(0), QStringLiteral("Open Peak Log File"));
  EXPECT_TRUE(item.isChecked());
  const auto times = Tick(form, 3);
  item.trigger();
  EXPECT_FALSE(item.isChecked());
  EXPECT_FALSE(form.Peaks().Log().Logging());
  Tick(form, 1);

  const auto lines = Lines(path);
  ASSERT_EQ(lines.size(), 4u) << "a header and one row for each of the three ticks";
  EXPECT_EQ(lines[0], "utc,centre_hz,sample_rate,peak_hz,peak_db,noise_db,snr_db,track,window_utc");
  EXPECT_EQ(Fields(lines[1]).at(0), "2026-12-24T03:04:05.678Z");
  for (int r = 0; r < 3; ++r) {
    const auto f = Fields(lines[r + 1]);
    ASSERT_EQ(f.size(), 9u) << lines[r + 1];
    EXPECT_EQ(f[0], peaklog::UtcText(times[r]));
    EXPECT_EQ(f[1], "1000.000000000");
    EXPECT_EQ(f[2], "100");
    EXPECT_NEAR(std::stod(f[3]), 1010.0, 4e-6) << "the exact fit: 1e-5 bin is 4 µHz";
    EXPECT_EQ(f[7], r == 0 ? "acquired" : "tracked");
    EXPECT_EQ(f[8], peaklog::UtcMicrosText(times[r] - peaklog::WindowCentreDelay(100.0)));
    // A sine at -20 dB gives words of amplitude 2^19 / 10: 20 log10(52428.8 / 32) - 40 dB.
    EXPECT_NEAR(std::stod(f[4]), 24.29, 0.1);
    EXPECT_GT(std::stod(f[6]), 60.0);
    EXPECT_NEAR(std::stod(f[4]) - std::stod(f[5]), std::stod(f[6]), 0.002);
  }
  EXPECT_EQ(Fields(lines[2])[0], "2026-12-24T03:04:06.928Z");
}

TEST_F(PeakTest, CancellingOrAFileThatCannotBeMadeLeavesTheItemUnchecked) {
  TForm1& form = StartOnTone();
  QAction& item = *form.Peaks().PeakLog1;
  ui_.saveFileName.clear();
  item.trigger();
  EXPECT_FALSE(item.isChecked());
  EXPECT_TRUE(ui_.errors.isEmpty());

  ui_.saveFileName = QString::fromStdString(AppPath("missing/peaks.csv"));
  item.trigger();
  EXPECT_FALSE(item.isChecked());
  ASSERT_EQ(ui_.errors.size(), 1);
  EXPECT_TRUE(ui_.errors[0].contains(ui_.saveFileName)) << ui_.errors[0].toStdString();
}

TEST_F(PeakTest, AFailedWriteIsShownOnceAndTheItemIsUnchecked) {
  // No board trace: only the peak log grows while the limit holds.
  TForm1& form =
      StartOnTone("[tirnak]\ncomport=COM1\nztkboot=TRUE\n\n[ports]\nCOM1=sim:signal=tone:1010\n");
  QAction& item = *form.Peaks().PeakLog1;
  const std::string path = AppPath("full.csv");
  ui_.saveFileName = QString::fromStdString(path);
  item.trigger();
  ASSERT_TRUE(item.isChecked());
  {
    FileSizeLimit limit(std::string(peaklog::kPeakLogHeader).size() + 180);
    Tick(form, 3);
  }
  ASSERT_EQ(ui_.errors.size(), 1) << ui_.errors.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(ui_.errors[0].contains(QString::fromStdString(path)));
  EXPECT_FALSE(item.isChecked());
  Tick(form, 2);
  EXPECT_EQ(ui_.errors.size(), 1) << "reported once: logging has stopped";
  EXPECT_EQ(Lines(path).size(), 2u) << "the header and the one row that fitted, whole";
}

// True when a pixel of `colour` lies within two pixels of `at` in `image`.
bool ColourNear(const QImage& image, QPoint at, const QColor& colour) {
  for (int dy = -2; dy <= 2; ++dy) {
    for (int dx = -2; dx <= 2; ++dx) {
      const QPoint p = at + QPoint(dx, dy);
      if (image.rect().contains(p) && image.pixelColor(p) == colour) return true;
    }
  }
  return false;
}

TEST_F(PeakTest, TheChartWindowShowsEveryTicksPeakAgainstUtc) {
  TForm1& form = StartOnTone();
  form.Peaks().PeakChart1->trigger();
  PeakChart* chart = form.Peaks().Chart();
  ASSERT_NE(chart, nullptr);
  EXPECT_TRUE(chart->isVisible());
  EXPECT_TRUE(chart->isWindow());
  EXPECT_EQ(chart->windowModality(), Qt::NonModal);
  EXPECT_EQ(chart->windowTitle(), QStringLiteral("Peak Chart"));
  EXPECT_EQ(chart->FrequencySeries()->count(), 0);

  const auto times = Tick(form, 8);
  const auto& rows = form.Peaks().History().Rows();
  ASSERT_EQ(rows.size(), 8u) << "the chart does not need the log to run";
  ASSERT_EQ(chart->FrequencySeries()->count(), 8);
  for (int i = 0; i < 8; ++i) {
    EXPECT_DOUBLE_EQ(chart->FrequencySeries()->at(i).x(), ChartSeconds(times[i]));
    EXPECT_DOUBLE_EQ(chart->FrequencySeries()->at(i).y(), rows[i].PeakFreq);
    EXPECT_DOUBLE_EQ(chart->LevelSeries()->at(i).y(), rows[i].PeakLevel);
  }
  EXPECT_TRUE(chart->TimeAxis()->categoriesLabels().contains(QStringLiteral("03:04:10")))
      << chart->TimeAxis()->categoriesLabels().join(QLatin1Char(' ')).toStdString();

  // Drawn: each line passes through the places of its first, middle and last points.
  QCoreApplication::processEvents();
  const QImage image = chart->View()->grab().toImage();
  for (QLineSeries* series : {chart->FrequencySeries(), chart->LevelSeries()}) {
    const QColor colour = series->pen().color();
    for (int i : {0, 4, 7}) {
      const QPointF inChart = chart->Chart()->mapToPosition(series->at(i), series);
      const QPoint at = chart->View()->mapFromScene(chart->Chart()->mapToScene(inChart));
      EXPECT_TRUE(ColourNear(image, at, colour))
          << series->name().toStdString() << " point " << i << " at " << at.x() << "," << at.y();
    }
  }
  // Hidden, it is left alone; shown again, it has caught up.
  chart->hide();
  Tick(form, 2);
  EXPECT_EQ(chart->FrequencySeries()->count(), 8);
  form.Peaks().PeakChart1->trigger();
  EXPECT_EQ(chart->FrequencySeries()->count(), 10);
}

// After a retune the rings hold the old tuning's samples until the filters have settled and
// 256 new ones have come (3 s at 80 Hz, counted from the first tick at the new tuning): those
// ticks are no measurement. The log leaves them
// out; the chart breaks its line there and its frequency axis fits the measurements only
// (the old spectrum, read at the new centre, would put a peak 5 Hz off).
TEST_F(PeakTest, ARetuneLeavesTheStaleTicksOutOfTheLogAndAGapInTheChart) {
  TForm1& form = StartOnTone();
  const std::string path = AppPath("retune.csv");
  ui_.saveFileName = QString::fromStdString(path);
  form.Peaks().PeakLog1->trigger();
  form.Peaks().PeakChart1->trigger();
  PeakChart* chart = form.Peaks().Chart();
  const auto before = Tick(form, 4);
  form.Instrument().SetCentreFreq(1005.0);
  Tick(form, 3);
  const auto after = Tick(form, 4);

  const auto lines = Lines(path);
  ASSERT_EQ(lines.size(), 1u + 4 + 4) << "the three ticks after the retune are left out";
  EXPECT_EQ(Fields(lines[4])[0], peaklog::UtcText(before.back()));
  EXPECT_EQ(Fields(lines[5])[0], peaklog::UtcText(after.front()));
  for (std::size_t r = 1; r < lines.size(); ++r)
    EXPECT_NEAR(std::stod(Fields(lines[r])[3]), 1010.0, 4e-6) << lines[r] << " (1e-5 bin)";
  EXPECT_EQ(Fields(lines[5])[7], "acquired") << "the retune starts the search afresh";

  const auto& rows = form.Peaks().History().Rows();
  ASSERT_EQ(rows.size(), 11u);
  for (int r : {4, 5, 6}) EXPECT_FALSE(rows[r].Valid) << r;
  ASSERT_EQ(chart->OlderFrequencySeries().size(), 1u);
  EXPECT_EQ(chart->OlderFrequencySeries()[0]->count(), 4) << "the line before the gap";
  EXPECT_EQ(chart->FrequencySeries()->count(), 4) << "and after it";
  EXPECT_DOUBLE_EQ(chart->FrequencySeries()->at(0).x(), ChartSeconds(after.front()));
  auto* axis = qobject_cast<QValueAxis*>(chart->Chart()->axes(Qt::Vertical).at(0));
  ASSERT_NE(axis, nullptr);
  EXPECT_LT(axis->max() - axis->min(), 0.1) << "scaled to the measurements at 1010 Hz";
}

TEST_F(PeakTest, TheChartFollowsTheDemoCarriersSwing) {
  // The demo's strong carrier swings 1003 +- 1 Hz over 180 s: one whole swing on the chart.
  WriteBoardIni(/*boot=*/true, 0, "signal=demo");
  TForm1& form = StartWithoutTimer();
  Run(4 * kMicrosPerSecond);
  form.Peaks().PeakChart1->trigger();
  Tick(form, 150);
  const QLineSeries& freq = *form.Peaks().Chart()->FrequencySeries();
  ASSERT_EQ(freq.count(), 150);
  double lo = freq.at(0).y(), hi = lo;
  for (int i = 1; i < freq.count(); ++i) {
    lo = std::min(lo, freq.at(i).y());
    hi = std::max(hi, freq.at(i).y());
    EXPECT_LT(std::abs(freq.at(i).y() - freq.at(i - 1).y()), 0.1)
        << "a slow swing, no jumps, at point " << i;
  }
  EXPECT_NEAR(lo, 1002.0, 0.05);
  EXPECT_NEAR(hi, 1004.0, 0.05);
}

}  // namespace
}  // namespace shell::testing
