// Start-up as the window shows it: its boxes, labels, timer and caption (the sequence itself
// is the instrument's, tested there).
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "window_fixture.h"

namespace shell::testing {
namespace {

using StartupTest = WindowTest;

// Each case goes through a full start-up of its own, with a new tirnak.ini and a new window that
// replaces the last one.
TEST_F(StartupTest, APortThatDoesNotOpenSaysWhyOnASecondLine) {
  struct Case {
    const char* name;
    std::string device;  // COM1's mapping
    std::string reason;  // the box's second line
  };
  // Nothing creates this directory inside the test's temporary AppDir, so opening a path below it
  // fails with "No such file or directory".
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
    // ui_ outlives the windows, so without this the second case would find two boxes and fail the
    // count of 1.
    ui_.errors.clear();
    Start();
    ASSERT_EQ(ui_.errors.size(), 1) << c.name;
    EXPECT_EQ(ui_.errors[0].toStdString(), "Unable to open COM port COM1\n" + c.reason) << c.name;
  }
}

// No tirnak.ini is written here, so the port name is empty and the first line of the box ends in a
// space. The failed open must not end the start-up: the timer still runs, with no link and no
// boot.
TEST_F(StartupTest, WithoutAPortTheBoxShowsAndTheTimerDrivesTheTicks) {
  TForm1& form = Start();
  ASSERT_EQ(ui_.errors.size(), 1);
  EXPECT_EQ(ui_.errors[0], QStringLiteral("Unable to open COM port \nno port is chosen (Setup, "
                                          "or comport in tirnak.ini)"));
  EXPECT_FALSE(State().Link().IsOpen());
  EXPECT_FALSE(State().Booting());
  EXPECT_TRUE(form.Timer1->isActive());
  EXPECT_EQ(form.Timer1->interval(), 1250);
  EXPECT_EQ(form.windowTitle(), QStringLiteral("Quenmark"));

  // Calls the tick directly, so that the test need not wait 1250 ms for the timer.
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
  // White just past the line shows that row 205 is not simply black across.
  EXPECT_EQ(image.pixel(631, 205), qRgb(255, 255, 255));
  EXPECT_EQ(image.pixel(10, 10), qRgb(255, 255, 255));
}

TEST_F(StartupTest, LogStartedDuringTheBootIsClosedAndTheCaptionSaysSo) {
  WriteBoardIni(/*boot=*/true);
  ui_.saveFileName = AppDir() + QStringLiteral("during.log");
  TForm1& form = MakeForm();
  bool clicked = false;
  // Queued before FormActivate(), the click can run only once the boot lets the event loop turn.
  // BootRunning() is read at that moment, so the assertion on clicked fails if the click came
  // outside the boot or not at all.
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
  // With no tirnak.ini a start-up shows one box, so the number of boxes counts the runs: a second
  // start-up would make it 2.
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
  // A shortened path would miss the tirnak.ini written there, and the box about no chosen port
  // would appear.
  EXPECT_TRUE(ui_.errors.isEmpty()) << ui_.errors.join(QLatin1Char('|')).toStdString();
  EXPECT_TRUE(State().Link().IsOpen());
}

}  // namespace
}  // namespace shell::testing
