// The window's frame: controls where the layout puts them, the menus, and the shutdown.
#include <QAction>
#include <QDialog>
#include <QElapsedTimer>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QSignalSpy>
#include <QTimer>
#include <QToolButton>
#include <QtTest/QTest>

#include <vector>

#include "fit_label.h"
#include "picture_box.h"
#include "spin_button.h"
#include "window_fixture.h"

namespace shell::testing {
namespace {

using WindowFrameTest = WindowTest;

TEST_F(WindowFrameTest, ControlsSitAtTheirClientPositions) {
  TForm1& form = MakeForm();
  struct Place {
    const char* name;
    QRect geometry;
  };
  // The names are object names, which findChild looks up, so renaming an object breaks its row
  // even if the member keeps its name. Geometry is relative to the control's parent: a control
  // inside a box is placed within that box, and its row does not notice the box moving.
  const Place places[] = {
      {"Label2", {72, 17, 136, 16}},        {"CfreqEdit", {217, 13, 73, 25}},
      {"FreqSpin", {290, 13, 20, 25}},      {"Label3", {112, 49, 169, 16}},
      {"WidthSpin", {290, 45, 20, 25}},     {"Label4", {112, 81, 169, 16}},
      {"Gainspin", {290, 77, 20, 25}},      {"Label1", {80, 113, 201, 16}},
      {"IntervalSpin", {290, 109, 20, 25}}, {"LogBtn", {8, 49, 89, 33}},
      {"ClearBtn", {8, 162, 89, 30}},       {"PauseBtn", {111, 162, 89, 30}},
      {"Image2", {322, 0, 205, 165}},       {"Label5", {244, 173, 77, 16}},
      {"Edit1", {322, 169, 290, 24}},       {"GroupBox1", {539, 0, 82, 97}},
      {"CursorBox", {539, 98, 81, 67}},     {"Image1", {0, 198, 632, 237}},
      {"LevelLabel", {2, 20, 76, 16}},      {"PkFreqBtn", {16, 65, 52, 24}},
  };
  for (const Place& p : places) {
    const auto* w = form.findChild<QWidget*>(QString::fromLatin1(p.name));
    ASSERT_NE(w, nullptr) << p.name;
    EXPECT_EQ(w->geometry(), p.geometry) << p.name;
  }
  EXPECT_EQ(form.CursorBox->isVisible(), false);
  EXPECT_EQ(form.Image1->cursor().shape(), Qt::CrossCursor);
  EXPECT_EQ(form.Image2->toolTip(), QStringLiteral("Click to Set CentreFreq"));
  EXPECT_EQ(form.focusWidget(), form.CfreqEdit);
  // Image1 ends at 198 + 237 = 435, so a shorter central widget would cut off the bottom of the
  // picture.
  EXPECT_GE(form.centralWidget()->height(), 198 + 237);
  EXPECT_EQ(form.pos(), QPoint(0, 0));
}

TEST_F(WindowFrameTest, ReadoutsShowTheirLongestTextsWhole) {
  TForm1& form = MakeForm();
  // A shown window starts itself from the event loop, so this turn also gets the start-up over
  // with before the texts below are set.
  QCoreApplication::processEvents();
  struct Case {
    const char* label;
    QString text;
  };
  const Case labels[] = {
      {"LevelLabel", QStringLiteral("-9990.00 dB")}, {"PkFreqLbl", QStringLiteral("-12345.67 Hz")},
      {"Label7", QStringLiteral("-9990.00 dB")},     {"Label8", QStringLiteral("-12345.67 Hz")},
  };
  for (const Case& c : labels) {
    auto* label = form.findChild<FitLabel*>(QString::fromLatin1(c.label));
    ASSERT_NE(label, nullptr) << c.label;
    label->setText(c.text);
    // Measured with the font the label really draws in, which may differ from the one it was
    // given: font() stays the normal font, and ShownFont() must come back to it once a short text
    // is set.
    EXPECT_LE(QFontMetrics(label->ShownFont()).horizontalAdvance(c.text),
              label->contentsRect().width())
        << c.label;
    label->setText(QStringLiteral("10.00 Hz"));
    EXPECT_EQ(label->ShownFont(), label->font()) << c.label << ": a text that fits is as it was";
  }

  // A centre reached by clicks on the pictures, and the longest comment the box accepts.
  const auto fits = [](EditBox* box) {
    EXPECT_LE(QFontMetrics(box->font()).horizontalAdvance(box->text()), box->TextRoom())
        << box->objectName().toStdString() << ": " << box->text().toStdString();
  };
  // Set on the instrument, this value bypasses the range check on typed entries and still reaches
  // the edit box.
  form.Instrument().SetCentreFreq(-12345.67);
  fits(form.CfreqEdit);
  // A wide letter, a narrow one and a digit fill the box with different numbers of characters. The
  // size check keeps the test from passing on a box that fits its text merely by refusing nearly
  // all of it.
  for (const char typed : {'W', 'i', '0'}) {
    form.Edit1->clear();
    QTest::keyClicks(form.Edit1, QString(80, QLatin1Char(typed)));
    ASSERT_GT(form.Edit1->text().size(), 20) << typed << ": typed until the box was full";
    fits(form.Edit1);
  }
  // A short text must bring the box back to its normal 13 pixels, so that shrinking for a long one
  // is not permanent.
  form.Instrument().SetCentreFreq(1000.0);
  EXPECT_EQ(form.CfreqEdit->font().pixelSize(), 13);
}

TEST_F(WindowFrameTest, TheWindowKeepsItsSize) {
  TForm1& form = MakeForm();
  const QSize size = form.size();
  EXPECT_EQ(form.minimumSize(), size);
  EXPECT_EQ(form.maximumSize(), size);
  // Qt bounds a resize by the minimum and maximum sizes; with both equal to the current size, the
  // request changes nothing.
  form.resize(size.width() + 400, size.height() + 300);
  EXPECT_EQ(form.size(), size);
}

TEST_F(WindowFrameTest, MenuBarInItsOrder) {
  TForm1& form = MakeForm();
  QStringList bar, file, edit;
  for (QAction* a : form.menuBar()->actions()) bar << a->text();
  // A plain separator would appear here as an entry with empty text and fail the comparison below.
  for (QAction* a : form.File1->actions()) file << a->text();
  for (QAction* a : form.MEdit->actions()) edit << a->text();
  EXPECT_EQ(bar, (QStringList{"File", "Edit", "Setup", "Help", "&About"}));
  EXPECT_EQ(file, (QStringList{"Open", "Save", "Reboot EVM", "Peak Log", "Peak Chart", "Quit"}));
  EXPECT_EQ(edit, (QStringList{"Copy", "Paste"}));
  EXPECT_EQ(form.Setup1->menu(), nullptr);  // acts on the bar itself
}

TEST_F(WindowFrameTest, QuitResetsTheBoardClosesThePortAndTheLog) {
  WriteBoardIni(/*boot=*/false);
  TForm1& form = Start();
  Run(50'000);
  const std::string log = AppPath("samples.log");
  // StartLog returns a value on failure, so an empty result means that the log is open.
  ASSERT_FALSE(State().StartLog(log).has_value());
  const auto before = TraceEvents();
  const std::size_t events = before.size();
  std::string linesBefore;
  for (const auto& e : before)
    if (e.rfind("host lines", 0) == 0) linesBefore = e;
  // The lines must be up at this point, or the shutdown's drop would not be the first line change
  // after the mark.
  ASSERT_EQ(linesBefore, "host lines on");

  form.Quit1->trigger();
  EXPECT_FALSE(form.isVisible());
  EXPECT_FALSE(form.Timer1->isActive());
  EXPECT_FALSE(State().Link().IsOpen());
  EXPECT_FALSE(State().Logging());
  EXPECT_EQ(form.LogBtn->text(), QStringLiteral("Log Off"));
  EXPECT_TRUE(std::ifstream(log).good());
  // The reset pulse: the lines (up while running) held, then dropped at 1200 bit/s, before
  // the port closed.
  const auto after = TraceEvents();
  std::vector<std::string> lines;
  for (std::size_t i = events; i < after.size(); ++i)
    if (after[i].rfind("host lines", 0) == 0 || after[i].rfind("host rate", 0) == 0)
      lines.push_back(after[i]);
  // No "host lines on" is expected, since the lines are already up. After a boot they are low,
  // which is why the stop signal test looks for an "on" as well.
  EXPECT_EQ(lines, (std::vector<std::string>{"host lines off", "host rate 1200"}));
  // The shutdown runs once, not again when the window goes.
  form_.reset();
  // The window is gone, so form and State() must not be used from here on; the trace is read from
  // its file instead.
  EXPECT_EQ(TraceEvents().size(), after.size());
}

TEST(SpinButtonTest, AnArrowActsWhenItGoesDownNotWhenReleased) {
  SpinButton spin;
  spin.resize(20, 25);
  QSignalSpy up(&spin, &SpinButton::UpClick);
  QSignalSpy down(&spin, &SpinButton::DownClick);
  QTest::mousePress(spin.UpButton(), Qt::LeftButton);
  EXPECT_EQ(up.count(), 1);
  QTest::mouseRelease(spin.UpButton(), Qt::LeftButton);
  EXPECT_EQ(up.count(), 1);
  QTest::mouseClick(spin.DownButton(), Qt::LeftButton);
  EXPECT_EQ(down.count(), 1);
  EXPECT_EQ(up.count(), 1);
  // A held arrow repeats after 400 ms and then every 100 ms. The presses above are released at
  // once, so each counts as one click.
  EXPECT_EQ(spin.UpButton()->autoRepeatDelay(), 400);
  EXPECT_EQ(spin.UpButton()->autoRepeatInterval(), 100);
}

TEST(SpinButtonTest, AHeldArrowRepeatsAfterTheDelayAtTheIntervalUntilReleased) {
  // Qt's repeat runs on the wall clock, so this test holds an arrow for real, on a button
  // never shown (no window to activate, no focus to change, which would end the hold). A slow
  // machine only makes repeats later: the test waits for them as long as it takes, and bounds
  // them from above by the hold it measured, which a short delay or interval would exceed.
  SpinButton spin;
  spin.resize(20, 25);
  QElapsedTimer held;
  std::vector<qint64> at;
  QObject::connect(&spin, &SpinButton::DownClick, [&] { at.push_back(held.elapsed()); });
  held.start();
  QTest::mousePress(spin.DownButton(), Qt::LeftButton);
  ASSERT_EQ(at.size(), 1u);
  while (at.size() < 6 && held.elapsed() < 30'000) QTest::qWait(10);
  ASSERT_GE(at.size(), 6u) << at.size() << " steps in " << held.elapsed() << " ms";
  QTest::mouseRelease(spin.DownButton(), Qt::LeftButton);
  const qint64 hold = held.elapsed();
  const std::size_t steps = at.size();
  // The n-th repeat comes no sooner than the delay and n - 1 intervals after the press (a
  // coarse timer may fire 5 % early); each repeat's timer starts when the last one ran.
  const qint64 delay = SpinButton::kRepeatDelay * 95 / 100;
  const qint64 interval = SpinButton::kRepeatInterval * 95 / 100;
  EXPECT_LE(static_cast<qint64>(steps) - 1, 1 + (hold - delay) / interval)
      << steps << " steps in a hold of " << hold << " ms";
  EXPECT_GE(at[1], delay);
  QTest::qWait(3 * SpinButton::kRepeatInterval);
  EXPECT_EQ(at.size(), steps) << "no repeat after the release";
  EXPECT_FALSE(spin.DownButton()->isDown());
}

TEST(SpinButtonTest, AModalBoxDuringAHoldEndsTheRepeats) {
  QWidget window;
  // The window owns the button as its child and deletes it when it goes out of scope.
  auto* spin = new SpinButton(&window);
  spin->resize(20, 25);
  window.show();
  QSignalSpy up(spin, &SpinButton::UpClick);
  QTest::mousePress(spin->UpButton(), Qt::LeftButton);
  ASSERT_TRUE(spin->UpButton()->isDown());
  // A modal box opens while the arrow is held and is closed; the release goes elsewhere.
  QDialog box(&window);
  // Queued before exec(), which blocks: the timer fires inside the box's own loop and closes it.
  QTimer::singleShot(0, &box, &QDialog::accept);
  box.exec();
  QTest::mouseRelease(&window, Qt::LeftButton);
  // A button that is not down emits nothing at its repeat timer's ticks.
  EXPECT_FALSE(spin->UpButton()->isDown());
  // The test does not wait for the 400 ms repeat delay, so this count alone would not show that
  // the repeats ended; the button no longer being down does.
  EXPECT_EQ(up.count(), 1);
  // The next press acts again.
  QTest::mousePress(spin->UpButton(), Qt::LeftButton);
  EXPECT_EQ(up.count(), 2);
  QTest::mouseRelease(spin->UpButton(), Qt::LeftButton);
  EXPECT_FALSE(spin->UpButton()->isDown());
}

}  // namespace
}  // namespace shell::testing
