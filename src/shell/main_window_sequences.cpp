// Start-up, tick and shutdown: the three sequences that tie the subsystems together.

#include <QAction>
#include <QCoreApplication>
#include <QDateTime>
#include <QLabel>
#include <QLocale>
#include <QTimer>

#include "dialogs.h"
#include "form_state.h"
#include "main_window.h"
#include "picture_box.h"
#include "settings_file.h"

namespace shell {

namespace {

constexpr double kStartFreq = 1000.0;  // [Hz]

// The system's long time format, without a time zone (the caption shows the clock only).
QString LongTime(const QLocale& locale, const QTime& time) {
  QString format = locale.timeFormat(QLocale::LongFormat);
  format.remove(QLatin1Char('t'));
  return locale.toString(time, format.trimmed());
}

// The window's caption clock: short date, the program's name, long time.
QString CaptionNow() {
  const QLocale locale = QLocale::system();
  const QDateTime now = QDateTime::currentDateTime();
  return locale.toString(now.date(), QLocale::ShortFormat) + QStringLiteral("  Quenmark  ") +
         LongTime(locale, now.time());
}

}  // namespace

int TForm1::ReadSettings() {
  const Settings s = ReadSettingsFile(platform::SettingsDir(files_) + kSettingsFileName);
  state_->link.SetPortName(s.PortName);
  state_->BootMode = s.BootMode;
  return s.StartGain;
}

void TForm1::FormActivate() {
  if (activated_) return;
  activated_ = true;
  Guarded([&] {
    FormState& s = *state_;
    // The pictures start white, the dopplergram with its baseline; the trace's old points
    // lie along the top row and the first line's time marks count from now.
    s.doppler.Start();
    s.trace.Reset();
    Image1->update();
    Image2->update();

    const int startGain = ReadSettings();
    if (const auto error = s.link.Open()) ui_->ErrorBox(QString::fromStdString(*error));
    analysis::FillTables(s.spectrum.Tables);
    s.link.Stream.Reset();
    s.link.Queue.Reset();
    if (s.link.IsOpen()) {
      if (s.BootMode) StartupBoot();
      s.link.StartStream();
    }
    s.tuning.SetSampleInterval(1);
    s.tuning.SetCentreFreq(kStartFreq);
    s.tuning.SetDisplayGain(0.0);
    s.tuning.SetScanWidth(0);
    SetPaused(false);
    s.doppler.DopplerColumn = 0;
    s.tuning.SetInputGain(static_cast<std::uint8_t>(startGain));
    s.link.Stream.RxAccumulator = 0;
    if (s.link.Stream.Log.Logging()) s.link.Stream.Log.Close();
  });
  // Without the timer the program would stand still, whatever went wrong above.
  Timer1->start();
}

void TForm1::Timer1Timer() {
  FormState& s = *state_;
  if (s.TickBusy) return;
  s.TickBusy = true;
  Guarded([&] {
    setWindowTitle(CaptionNow());
    s.spectrum.LoadBlock(s.link.Stream.SampleI, s.link.Stream.SampleQ, s.link.Stream.SampleIndex);
    s.spectrum.ComputeSpectrum();
    const analysis::PeakReadout& peak = s.trace.DrawSpectrum(
        s.spectrum.BlockIm, s.tuning.DisplayGain(), s.tuning.CentreFreq(), s.tuning.SampleRate());
    LevelLabel->setText(QString::fromStdString(peak.LevelText));
    PkFreqLbl->setText(QString::fromStdString(peak.FreqText));
    Image2->update();
    if (s.tuning.CountTick() && !paused_) {
      s.doppler.DrawDopplerLine(s.spectrum.BlockIm, s.tuning.DisplayGain(),
                                s.tuning.SampleInterval());
      Image1->update();
    }
  });
  // Cleared however the tick ended: a tick that failed must not stop all later ones.
  s.TickBusy = false;
}

void TForm1::FormDestroy() {
  if (destroyed_ || !state_) return;
  destroyed_ = true;
  Timer1->stop();
  FormState& s = *state_;
  Guarded([&] {
    s.link.Close([&] { ResetBoard(); });
    if (s.link.Stream.Log.Logging()) s.link.Stream.Log.Close();
  });
}

}  // namespace shell
