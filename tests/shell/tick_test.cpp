// The tick: dopplergram columns at the interval, the pause, nesting, and a failing tick.
#include <QLabel>
#include <QPushButton>

#include "window_fixture.h"

namespace shell::testing {
namespace {

using TickTest = WindowTest;

TEST_F(TickTest, ColumnEveryIntervalNoneWhilePausedCountGoesOn) {
  TForm1& form = Start();
  form.IntervalSpinUpClick();                          // interval 2
  for (int i = 0; i < 9; ++i) form.GainspinUpClick();  // 90 dB, so the zero rings show grey
  const auto& doppler = State().doppler;
  ASSERT_EQ(doppler.DopplerColumn, 0);
  form.Timer1Timer();
  EXPECT_EQ(doppler.DopplerColumn, 0);
  form.Timer1Timer();
  EXPECT_EQ(doppler.DopplerColumn, 1);
  // The zero rings' centre bin: (log10(2^-11) - 4 + 9) * 42.7 = 72.1, so grey 255 - 72.
  EXPECT_EQ(doppler.Image1.pixel(0, 102), qRgb(183, 183, 183));
  EXPECT_EQ(doppler.Image1.pixel(1, 102), qRgb(255, 255, 255));

  form.PauseBtn->click();
  EXPECT_EQ(form.PauseBtn->text(), QStringLiteral("PAUSED"));
  form.Timer1Timer();  // count 1
  form.Timer1Timer();  // count 2: a line is due but paused
  form.Timer1Timer();  // count 1
  EXPECT_EQ(doppler.DopplerColumn, 1);
  EXPECT_EQ(State().tuning.IntervalCount(), 1);
  form.PauseBtn->click();
  EXPECT_EQ(form.PauseBtn->text(), QStringLiteral("Pause"));
  form.Timer1Timer();  // the next line comes at the interval boundary, not at once
  EXPECT_EQ(doppler.DopplerColumn, 2);
}

TEST_F(TickTest, NestedTickDoesNothing) {
  TForm1& form = Start();
  int nested = 0;
  // Every FFT stage gives the loop a turn; a timer event handled there finds the tick busy.
  State().spectrum.Yield = [&] {
    ++nested;
    form.Timer1Timer();
  };
  form.Timer1Timer();
  EXPECT_EQ(nested, 8);
  EXPECT_EQ(State().doppler.DopplerColumn, 1);
  EXPECT_EQ(State().tuning.IntervalCount(), 0);
  EXPECT_FALSE(State().TickBusy);
}

TEST_F(TickTest, FailingTickShowsItsErrorAndLaterTicksRun) {
  TForm1& form = Start();
  ui_.errors.clear();
  State().link.Stream.SampleIndex = 300;  // an index out of range inside the tick
  form.Timer1Timer();
  ASSERT_EQ(ui_.errors.size(), 1);
  EXPECT_EQ(State().doppler.DopplerColumn, 0);
  State().link.Stream.SampleIndex = 0;
  form.Timer1Timer();
  EXPECT_EQ(ui_.errors.size(), 1);
  EXPECT_EQ(State().doppler.DopplerColumn, 1);
}

TEST_F(TickTest, SpectrumOfTheBoardStreamReachesTheReadout) {
  WriteBoardIni(/*boot=*/true, 0, "signal=tone:1010");
  TForm1& form = Start();
  ASSERT_TRUE(ui_.errors.isEmpty()) << ui_.errors.join(QLatin1Char('|')).toStdString();
  Run(4 * platform::kMicrosPerSecond);
  EXPECT_NE(State().link.Stream.SampleIndex, 0);
  form.Timer1Timer();
  // A tone 10 Hz above the centre: the peak lies within one bin (0.39 Hz) of it.
  const QString freq = form.PkFreqLbl->text();
  ASSERT_TRUE(freq.endsWith(QStringLiteral(" Hz"))) << freq.toStdString();
  EXPECT_NEAR(freq.chopped(3).toDouble(), 1010.0, 0.4) << freq.toStdString();
  EXPECT_NEAR(State().trace.PeakFreq, 1010.0, 0.4);
}

}  // namespace
}  // namespace shell::testing
