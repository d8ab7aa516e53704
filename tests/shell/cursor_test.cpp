// The Cursor box over the pictures, click-to-centre and the peak's Centre button.
#include <QApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMouseEvent>
#include <QPushButton>
#include <QTest>

#include "picture_box.h"
#include "spin_button.h"
#include "window_fixture.h"

namespace shell::testing {
namespace {

using CursorTest = WindowTest;

// A plain mouse move over w at p (no button held), through the application as the window
// system would deliver it.
void MoveOver(QWidget* w, QPoint p) {
  QMouseEvent move(QEvent::MouseMove, QPointF(p), w->mapToGlobal(QPointF(p)), Qt::NoButton,
                   Qt::NoButton, Qt::NoModifier);
  // sendEvent delivers before it returns, so callers can check the window at once, and it doesn't
  // take ownership of the event, which allows one on the stack.
  QApplication::sendEvent(w, &move);
}

TEST_F(CursorTest, ReadoutOverTheTraceAndTheDopplergram) {
  TForm1& form = Start();
  EXPECT_FALSE(form.CursorBox->isVisible());
  struct Case {
    PictureBox* picture;
    QPoint at;
    const char* freq;
    const char* level;
  };
  // One pixel is 100/256 Hz and pixel 102 is the centre: x = 204 in Image2 lies 102 pixels above
  // it, 102 * 0.390625 = 39.84 Hz. In Image1 frequency runs along y and grows upwards, so y = 0
  // gives the highest.
  const Case cases[] = {
      {form.Image2, {102, 164}, "1000.00 Hz", "0.00 dB"},
      {form.Image2, {204, 0}, "1039.84 Hz", "59.64 dB"},
      {form.Image2, {0, 0}, "960.16 Hz", "59.64 dB"},
      {form.Image1, {5, 102}, "1000.00 Hz", "0.00 dB"},  // a white pixel
      {form.Image1, {5, 0}, "1039.84 Hz", "0.00 dB"},
      {form.Image1, {5, 204}, "960.16 Hz", "0.00 dB"},
  };
  for (const Case& c : cases) {
    // A move over the bare window hides the box, so each row has to bring it back itself.
    form.FormMouseMove(nullptr, {}, 0, 0);
    MoveOver(c.picture, c.at);
    EXPECT_TRUE(form.CursorBox->isVisible());
    EXPECT_EQ(form.Label8->text().toStdString(), c.freq);
    EXPECT_EQ(form.Label7->text().toStdString(), c.level);
  }
}

TEST_F(CursorTest, BoxHidesOnTheBareWindowAndItsFieldsButNotOnButtons) {
  TForm1& form = Start();
  // Brings the box up again before each widget, so that a hidden box can only be the work of the
  // move that follows.
  const auto shown = [&] {
    MoveOver(form.Image2, {50, 50});
    return form.CursorBox->isVisible();
  };
  for (QWidget* w : {form.centralWidget(), static_cast<QWidget*>(form.GroupBox1),
                     static_cast<QWidget*>(form.Edit1), static_cast<QWidget*>(form.CfreqEdit)}) {
    ASSERT_TRUE(shown());
    MoveOver(w, {3, 3});
    EXPECT_FALSE(form.CursorBox->isVisible()) << w->objectName().toStdString();
  }
  for (QWidget* w : {static_cast<QWidget*>(form.PauseBtn), static_cast<QWidget*>(form.FreqSpin),
                     static_cast<QWidget*>(form.Label2)}) {
    ASSERT_TRUE(shown());
    MoveOver(w, {3, 3});
    EXPECT_TRUE(form.CursorBox->isVisible()) << w->objectName().toStdString();
  }
  ASSERT_TRUE(shown());
  // Row 204 still gives a readout; row 205, one further down, hides the box.
  MoveOver(form.Image1, {10, 205});
  EXPECT_FALSE(form.CursorBox->isVisible());
}

TEST_F(CursorTest, ClicksOnThePicturesRetune) {
  WriteBoardIni(/*boot=*/false);
  TForm1& form = Start();
  Run(50'000);
  std::size_t sent = HostByteCount();
  // Column 102 is the centre, so the tuning stays at 1000 Hz. The bytes carry six bits each:
  // groups 8, 0, 0 and 0 make the phase step 0x200000, an eighth of 2^24.
  QTest::mouseClick(form.Image2, Qt::LeftButton, {}, QPoint(102, 40));
  Run(50'000);
  // The unchanged centre frequency goes to the board again.
  EXPECT_EQ(HostBytesFrom(sent), "08 00 00 40");
  EXPECT_DOUBLE_EQ(State().Tuning().CentreFreq(), 1000.0);

  sent = HostByteCount();
  QTest::mouseClick(form.Image1, Qt::RightButton, {}, QPoint(300, 205));
  Run(50'000);
  EXPECT_EQ(HostBytesFrom(sent), "");

  QTest::mouseClick(form.Image1, Qt::RightButton, {}, QPoint(300, 0));
  EXPECT_DOUBLE_EQ(State().Tuning().CentreFreq(), 1000.0 + 102 * 100 / 256.0);
  EXPECT_EQ(form.CfreqEdit->text(), QStringLiteral("1039.84"));
  // (QTest takes the point (0, 0) for "the middle of the widget".)
  QTest::mouseClick(form.Image2, Qt::LeftButton, {}, QPoint(0, 7));
  // Column 0 is 39.84375 Hz below the new centre, which brings back exactly 1000. A centre taken
  // from the rounded text 1039.84 would miss it.
  EXPECT_DOUBLE_EQ(State().Tuning().CentreFreq(), 1000.0);
}

TEST_F(CursorTest, CentreBeforeTheFirstTickTunesToZero) {
  TForm1& form = Start();
  // The window starts at 1000 Hz, so 0.00 shows that this click did retune.
  form.PkFreqBtn->click();
  EXPECT_EQ(form.CfreqEdit->text(), QStringLiteral("0.00"));
  form.Timer1Timer();
  form.PkFreqBtn->click();
  EXPECT_EQ(form.CfreqEdit->text(), QStringLiteral("0.00"));  // the peak of the zero rings
}

}  // namespace
}  // namespace shell::testing
