// Start-up: the settings step, the port, the start-up boot and the first commands.
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "window_fixture.h"

namespace shell::testing {
namespace {

using StartupTest = WindowTest;

TEST_F(StartupTest, APortThatDoesNotOpenSaysWhyOnASecondLine) {
  struct Case {
    const char* name;
    std::string device;  // COM1's mapping
    std::string reason;  // the box's second line
  };
  const std::string noDir = AppPath("no/such/dir");
  const Case cases[] = {
      {"an unwritable trace", "sim:trace=" + noDir + "/t.txt",
       "COM1 (sim:trace=" + noDir + "/t.txt): simulated board: cannot write the trace file " +
           noDir + "/t.txt: No such file or directory"},
      {"a device that is not there", noDir + "/tty",
       "COM1 (" + noDir + "/tty): Cannot open " + noDir + "/tty: No such file or directory"},
      {"a mapping to nothing", "", "COM1 is mapped to no device"},
  };
  for (const Case& c : cases) {
    WriteIni("[tirnak]\ncomport=COM1\n[ports]\nCOM1=" + c.device + "\n");
    ui_.errors.clear();
    Start();
    ASSERT_EQ(ui_.errors.size(), 1) << c.name;
    EXPECT_EQ(ui_.errors[0].toStdString(), "Unable to open COM port COM1\n" + c.reason) << c.name;
  }
}

TEST_F(StartupTest, NoSettingsFileRunsWithoutPortAndStillTicks) {
  TForm1& form = Start();
  ASSERT_EQ(ui_.errors.size(), 1);
  EXPECT_EQ(ui_.errors[0], QStringLiteral("Unable to open COM port \nno port is chosen (Setup, "
                                          "or comport in tirnak.ini)"));
  EXPECT_FALSE(State().Link().IsOpen());
  EXPECT_FALSE(State().Booting());
  EXPECT_TRUE(form.Timer1->isActive());
  EXPECT_EQ(form.Timer1->interval(), 1250);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Quenmark"));

  form.Timer1Timer();
  EXPECT_TRUE(form.windowTitle().contains(QStringLiteral("  Quenmark  ")))
      << form.windowTitle().toStdString();
  EXPECT_NE(form.windowTitle(), QStringLiteral("  Quenmark  "));
  // The all-zero rings: the peak sits at the centre, 2^-11 of power.
  EXPECT_EQ(form.LevelLabel->text(), QStringLiteral("-73.11 dB"));
  EXPECT_EQ(form.PkFreqLbl->text(), QStringLiteral("1000.00 Hz"));
}

TEST_F(StartupTest, StartValuesAreShown) {
  TForm1& form = Start();
  EXPECT_EQ(form.CfreqEdit->text(), QStringLiteral("1000.00"));
  EXPECT_EQ(form.Label3->text(), QStringLiteral("Scan Width 80 Hz"));
  EXPECT_EQ(form.Label4->text(), QStringLiteral("Display Gain 0 dB"));
  EXPECT_EQ(form.Label1->text(), QStringLiteral("Sample Interval 1.28 secs"));
  EXPECT_EQ(form.PauseBtn->text(), QStringLiteral("Pause"));
  EXPECT_FALSE(form.Paused());
  // The dopplergram's baseline is drawn, x = 0..630.
  const QImage& image = State().Dopplergram().Picture();
  EXPECT_EQ(image.pixel(0, 205), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(630, 205), qRgb(0, 0, 0));
  EXPECT_EQ(image.pixel(631, 205), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(10, 10), qRgb(255, 255, 255));
}

TEST_F(StartupTest, BootModeBootsTheBoardBeforeAnyCommand) {
  WriteBoardIni(/*boot=*/true, /*gain=*/5);
  Start();
  EXPECT_TRUE(ui_.errors.isEmpty()) << ui_.errors.join(QLatin1Char('|')).toStdString();
  Run(200'000);
  const auto events = TraceEvents();
  const auto running = std::find(events.begin(), events.end(), "board state running");
  ASSERT_NE(running, events.end()) << "the board never ran";
  // Nothing but the boot went out before the board ran the program...
  EXPECT_EQ(std::count_if(events.begin(), running,
                          [](const std::string& e) { return e == "host rate 19200"; }),
            0);
  // ...and after it, the start commands: 1000 Hz, scan width 0, gain 5.
  EXPECT_EQ(HostBytesAfter("board state running"), "08 00 00 40 80 C5");
  EXPECT_EQ(State().Link().CommDCB().BaudRate, 19200);
}

TEST_F(StartupTest, BootWithoutAnswerIsReportedAndStartUpGoesOn) {
  WriteBoardIni(/*boot=*/true, /*gain=*/0, "answer=none");
  TForm1& form = Start();
  ASSERT_EQ(ui_.errors.size(), 1);
  EXPECT_EQ(ui_.errors[0], QStringLiteral("Timeout from EVM during boot (tirnak.cld)"));
  EXPECT_EQ(State().Link().CommDCB().BaudRate, 19200);
  EXPECT_TRUE(form.Timer1->isActive());
  Run(50'000);
  EXPECT_EQ(HostBytesAfter("host rate 19200"), "08 00 00 40 80 C0");
}

TEST_F(StartupTest, BootModeOffSendsTheStartCommandsAtOnce) {
  WriteBoardIni(/*boot=*/false, /*gain=*/15);
  Start();
  EXPECT_TRUE(ui_.errors.isEmpty());
  Run(50'000);
  const auto events = TraceEvents();
  // No boot: the host never goes to a load rate (what a board in its boot state makes of
  // the commands is its own affair).
  EXPECT_EQ(std::count(events.begin(), events.end(), "host rate 57600"), 0);
  EXPECT_EQ(std::count(events.begin(), events.end(), "host rate 1200"), 0);
  EXPECT_EQ(HostBytesAfter("host rate 19200"), "08 00 00 40 80 CF");
}

TEST_F(StartupTest, BootOnABoardThatNeverAcknowledgesIsReported) {
  WriteBoardIni(/*boot=*/true, /*gain=*/0, "ack=none");
  Start();
  ASSERT_EQ(ui_.errors.size(), 1);
  EXPECT_EQ(ui_.errors[0], QStringLiteral("EVM did not acknowledge (tirnak.cld)"));
  const std::uint16_t before = State().Link().Stream().SampleIndex();
  Run(500'000);
  EXPECT_EQ(State().Link().Stream().SampleIndex(), before) << "nothing runs: no samples";
}

// Boot mode off raises DTR and RTS and leaves them up: a board loaded and started before
// goes on streaming.
TEST_F(StartupTest, BootModeOffOnAPreloadedBoardStreams) {
  WriteBoardIni(/*boot=*/false, /*gain=*/0, "preloaded");
  Start();
  EXPECT_TRUE(ui_.errors.isEmpty()) << ui_.errors.join(QLatin1Char('|')).toStdString();
  const std::uint16_t before = State().Link().Stream().SampleIndex();
  Run(2'000'000);
  // 100 samples a second at scan width 80 Hz, less what the start-up cut.
  EXPECT_GT(static_cast<std::uint16_t>(State().Link().Stream().SampleIndex() - before), 150);
  const auto events = TraceEvents();
  EXPECT_EQ(std::count(events.begin(), events.end(), "board reset"), 0);
}

TEST_F(StartupTest, LinesAfterStartUpFollowTheBootMode) {
  // Without a boot the stream's line settings raise DTR and RTS; after a boot the loader's
  // reset leaves them low.
  for (const bool boot : {false, true}) {
    WriteBoardIni(boot);
    Start();
    Run(200'000);
    std::string last = "none";
    for (const auto& e : TraceEvents())
      if (e.rfind("host lines ", 0) == 0) last = e;
    EXPECT_EQ(last, boot ? "host lines off" : "host lines on") << "boot " << boot;
    form_.reset();
  }
}

TEST_F(StartupTest, MissingLoadFileIsReported) {
  WriteBoardIni(/*boot=*/true);
  ASSERT_TRUE(QFile::remove(AppDir() + QStringLiteral("tirnak.cld")));
  Start();
  ASSERT_EQ(ui_.errors.size(), 1);
  EXPECT_EQ(ui_.errors[0], QStringLiteral("Can't find load file (tirnak.cld)"));
}

TEST_F(StartupTest, GainOutsideItsRangeIsClamped) {
  WriteBoardIni(/*boot=*/false, /*gain=*/40);
  Start();
  EXPECT_EQ(State().Tuning().InputGain(), 15);
  Run(50'000);
  EXPECT_EQ(HostBytesAfter("host rate 19200"), "08 00 00 40 80 CF");
}

TEST_F(StartupTest, FirstColumnsTimeMarksCountFromAfterThePortBox) {
  clock_.SetTimeOfDay((11 * 3600 + 59 * 60 + 59) * platform::kMicrosPerSecond);
  // The "Unable to open COM port" box stays open across the hour.
  ui_.onError = [&](const QString&) { clock_.Advance(31 * platform::kMicrosPerSecond); };
  TForm1& form = Start();
  ASSERT_EQ(ui_.errors.size(), 1);
  clock_.Advance(platform::kMicrosPerSecond);
  form.Timer1Timer();
  ASSERT_EQ(State().Dopplergram().DopplerColumn(), 1);
  const QImage& image = State().Dopplergram().Picture();
  for (int row = analysis::kTimeStripTop; row < analysis::kTitleStripTop; ++row)
    EXPECT_EQ(image.pixel(0, row), qRgb(255, 255, 255)) << "row " << row;
}

TEST_F(StartupTest, LogStartedDuringTheBootIsClosedAndTheCaptionSaysSo) {
  WriteBoardIni(/*boot=*/true);
  ui_.saveFileName = AppDir() + QStringLiteral("during.log");
  TForm1& form = MakeForm();
  bool clicked = false;
  QTimer::singleShot(0, &form, [&] {
    clicked = form.BootRunning();
    form.LogBtn->click();
  });
  form.FormActivate();
  ASSERT_TRUE(clicked);
  EXPECT_FALSE(State().Link().Stream().Log().Logging());
  EXPECT_EQ(form.LogBtn->text(), QStringLiteral("Log Off"));
}

TEST_F(StartupTest, StartUpRunsOnceOnShowAndActivation) {
  TForm1& form = MakeForm();
  QCoreApplication::processEvents();
  EXPECT_TRUE(form.Started());
  ASSERT_EQ(ui_.errors.size(), 1);
  form.FormActivate();
  QCoreApplication::processEvents();
  EXPECT_EQ(ui_.errors.size(), 1);
}

TEST_F(StartupTest, LongProgramDirectoryIsKeptWhole) {
  QDir(dir_.path()).mkpath(QString(70, QLatin1Char('d')));
  const QString deep = AppDir() + QString(70, QLatin1Char('d')) + QLatin1Char('/');
  ASSERT_GT(deep.size(), 63);
  std::ofstream((deep + QStringLiteral("tirnak.ini")).toStdString())
      << "[tirnak]\ncomport=COM1\nztkboot=FALSE\n[ports]\nCOM1=sim\n";
  form_ = std::make_unique<TForm1>(devices_, Options(deep));
  form_->FormActivate();
  EXPECT_EQ(form_->AppDir(), deep);
  EXPECT_TRUE(ui_.errors.isEmpty()) << ui_.errors.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(State().Link().IsOpen());
}

}  // namespace
}  // namespace shell::testing
