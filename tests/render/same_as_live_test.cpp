// A live run logged and then rendered: the rendered columns are the live picture's, pixel for
// pixel, where both cover the same ticks.
#include <QImage>
#include <QTimer>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "log_sidecar.h"
#include "main_window.h"
#include "peak_recorder.h"
#include "render.h"
#include "window_fixture.h"

namespace shell::testing {
namespace {

using platform::kMicrosPerSecond;

class SameAsLiveTest : public WindowTest {
 protected:
  // One tick of the live program after about 1.25 s of the board's stream, late by a few
  // milliseconds as a busy timer is; the column it drew.
  int Tick() {
    Run(TForm1::kTimerInterval * 1000 + (ticks_++ % 5) * 7000);
    const int before = State().Dopplergram().DopplerColumn();
    form_->Timer1Timer();
    return State().Dopplergram().DopplerColumn() != before ? before : -1;
  }
  int ticks_ = 0;
};

TEST_F(SameAsLiveTest, RenderedLogEqualsTheSavedPictureWhereTheyCoverTheSameTicks) {
  WriteBoardIni(/*boot=*/true);  // the demo signal
  TForm1& form = Start();
  ASSERT_TRUE(ui_.errors.isEmpty()) << ui_.errors.join('|').toStdString();
  form.Timer1->stop();  // the test gives the ticks on the virtual clock
  clock_.SetTimeOfDay((11 * 3600 + 58 * 60 + 40) * kMicrosPerSecond + 900000);
  for (int i = 0; i < 10; ++i) Tick();

  const std::string log = AppPath("day.log");
  ui_.saveFileName = QString::fromStdString(log);
  form.LogBtnClick();
  ASSERT_TRUE(State().Link().Stream().Log().Logging());
  // live[c]: the column drawn at the c-th tick of the log, or -1.
  std::vector<int> live;
  for (int i = 0; i < 150; ++i) live.push_back(Tick());  // through 12:00
  form.FreqSpinUpClick();                                   // retune by 8 Hz
  for (int i = 0; i < 60; ++i) live.push_back(Tick());
  form.WidthSpinDownClick();                                // 40 Hz: a column every 2 ticks
  for (int i = 0; i < 120; ++i) live.push_back(Tick());
  ui_.saveFileName = AppDir() + "live.bmp";
  form.Save1Click();
  form.LogBtnClick();  // Log Off closes log and sidecar
  ASSERT_TRUE(ui_.errors.isEmpty()) << ui_.errors.join('|').toStdString();

  std::ifstream sidecarFile(dsplink::SidecarPath(log));
  const dsplink::Sidecar sidecar = dsplink::ReadSidecar(sidecarFile);
  ASSERT_EQ(sidecar.Ticks.size(), live.size());
  ASSERT_EQ(sidecar.Tunings.size(), 3u) << "start, retune and width change";
  EXPECT_EQ(sidecar.Tunings[1].Tuning.CentreFreq, 1008.0);
  EXPECT_EQ(sidecar.Tunings[2].Tuning.ScanWidthCode, 1);

  cli::RenderJob job;
  job.Input = log;
  job.Output = AppPath("day.png");
  const cli::RenderReport report = cli::Render(job);
  EXPECT_TRUE(report.Warnings.empty()) << report.Warnings.front();
  const QImage rendered(QString::fromStdString(job.Output));
  const QImage saved(AppDir() + "live.bmp");
  ASSERT_EQ(rendered.width(), static_cast<int>(live.size()));  // one column per tick
  ASSERT_EQ(saved.width(), 632);

  const std::uint64_t wholeFrom = 2 * 256 + (sidecar.FirstWordIsQ ? 1 : 0);
  int spectra = 0, strips = 0, greys = 0;
  std::vector<bool> seen(256);
  for (std::size_t c = 0; c < live.size(); ++c) {
    if (live[c] < 0) continue;
    // Rows 0..205: spectrum and baseline, once the block holds logged samples only.
    if (sidecar.Ticks[c].Words >= wholeFrom) {
      for (int y = 0; y <= 205; ++y) {
        const int g = qRed(saved.pixel(live[c], y));
        ASSERT_EQ(qGray(rendered.pixel(static_cast<int>(c), y)), g) << "tick " << c << " row " << y;
        if (!seen[g]) ++greys;
        seen[g] = true;
      }
      ++spectra;
    }
    // The time marks, where the previous column came from the previous tick in both.
    if (c > 0 && live[c - 1] >= 0) {
      for (int y = 206; y <= 219; ++y)
        ASSERT_EQ(qGray(rendered.pixel(static_cast<int>(c), y)), qRed(saved.pixel(live[c], y)))
            << "tick " << c << " row " << y;
      ++strips;
    }
  }
  EXPECT_GE(spectra, 260);
  EXPECT_GE(strips, 200);
  EXPECT_GE(greys, 40) << "a picture with structure, not a blank one";
  // The hour label of 12 lies within the compared strips: black beyond the tick rows.
  int labelInk = 0;
  for (int x = 0; x < 210; ++x)
    for (int y = 206; y < 220; ++y) labelInk += qGray(rendered.pixel(x, y)) == 0;
  EXPECT_GT(labelInk, 30);
}

// The peak log written live beside the raw log, and the render's peak CSV of that log, while
// the wall clock is set back and forward: each row's times are the same text in both.
TEST_F(SameAsLiveTest, RenderedPeakRowsHaveTheLiveRowsTimesAcrossStepsOfTheClock) {
  WriteBoardIni(/*boot=*/true, 0, "signal=tone:1010");
  TForm1& form = Start();
  ASSERT_TRUE(ui_.errors.isEmpty()) << ui_.errors.join('|').toStdString();
  form.Timer1->stop();
  clock_.SetUtc(clock_.Utc() + 321);  // the rows' milliseconds fall anywhere
  for (int i = 0; i < 5; ++i) Tick();
  const std::string log = AppPath("day.log");
  const std::string peaks = AppPath("live.csv");
  ui_.saveFileName = QString::fromStdString(log);
  form.LogBtnClick();
  ui_.saveFileName = QString::fromStdString(peaks);
  form.Peaks().PeakLog1->trigger();
  ASSERT_TRUE(form.Peaks().Log().Logging());
  for (int i = 0; i < 40; ++i) Tick();
  clock_.SetUtc(clock_.Utc() - 20 * kMicrosPerSecond - 400'300);  // set back
  for (int i = 0; i < 40; ++i) Tick();
  clock_.SetUtc(clock_.Utc() + 3 * kMicrosPerSecond + 999'999);  // and forward
  for (int i = 0; i < 40; ++i) Tick();
  form.Peaks().PeakLog1->trigger();
  form.LogBtnClick();
  ASSERT_TRUE(ui_.errors.isEmpty()) << ui_.errors.join('|').toStdString();

  cli::RenderJob job;
  job.Input = log;
  job.Output = AppPath("day.png");
  job.PeaksCsv = AppPath("rendered.csv");
  cli::Render(job);
  const auto lines = [](const std::string& path) {
    std::ifstream in(path);
    std::vector<std::string> rows;
    for (std::string row; std::getline(in, row);) rows.push_back(row);
    return rows;
  };
  const auto field = [](const std::string& row, int n) {
    std::istringstream in(row);
    std::string f;
    for (int i = 0; i <= n; ++i) std::getline(in, f, ',');
    return f;
  };
  const auto live = lines(peaks);
  const auto rendered = lines(job.PeaksCsv);
  ASSERT_GT(live.size(), 110u);
  // The live rings were full when the log began; the render's first window fills from the
  // log alone, so its first rows come a few ticks later: its rows are the live ones' last.
  ASSERT_LE(rendered.size(), live.size());
  ASSERT_GE(rendered.size() + 3, live.size());
  const std::size_t skip = live.size() - rendered.size();
  int back = 0;
  for (std::size_t i = 1; i < rendered.size(); ++i) {
    EXPECT_EQ(field(rendered[i], 0), field(live[i + skip], 0)) << "row " << i;
    EXPECT_EQ(field(rendered[i], 8), field(live[i + skip], 8)) << "row " << i;
    back += i > 1 && field(rendered[i], 0) < field(rendered[i - 1], 0);
  }
  EXPECT_EQ(back, 1) << "the rows went back once, with the clock";
}

}  // namespace
}  // namespace shell::testing
