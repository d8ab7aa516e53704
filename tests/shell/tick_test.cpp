// The window's side of the tick: Timer1 runs it, and what it reports reaches the caption, the
// peak readouts and the dopplergram (the tick itself is tested on the instrument).
#include <QLabel>
#include <QPushButton>
#include <QTimer>

#include "picture_box.h"
#include "window_fixture.h"

namespace shell::testing {
namespace {

using TickTest = WindowTest;

TEST_F(TickTest, Timer1ReachesTheCaptionTheReadoutsAndThePictures) {
  TForm1& form = Start();
  for (int i = 0; i < 9; ++i) form.GainspinUpClick();  // 90 dB, so the zero rings show grey
  // Timer1 fires (at once, here) and each firing is one tick.
  form.Timer1->setInterval(0);
  while (State().Dopplergram().DopplerColumn() == 0) QCoreApplication::processEvents();
  form.Timer1->stop();
  EXPECT_TRUE(form.windowTitle().contains(QStringLiteral("  Quenmark  ")))
      << form.windowTitle().toStdString();
  EXPECT_EQ(form.LevelLabel->text(), QStringLiteral("-73.11 dB"));
  EXPECT_EQ(form.PkFreqLbl->text(), QStringLiteral("1000.00 Hz"));
  // Image1 shows the instrument's picture itself.
  EXPECT_EQ(form.Image1->grab().toImage().pixel(0, 102), qRgb(183, 183, 183));
  form.PauseBtn->click();
  EXPECT_EQ(form.PauseBtn->text(), QStringLiteral("PAUSED"));
  EXPECT_TRUE(State().Paused());
  form.PauseBtn->click();
  EXPECT_EQ(form.PauseBtn->text(), QStringLiteral("Pause"));
}

}  // namespace
}  // namespace shell::testing
