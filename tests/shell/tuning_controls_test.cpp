// The tuning rows as the user works them: typing into CfreqEdit, and the spin buttons.
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QToolButton>

#include "spin_button.h"
#include "window_fixture.h"

namespace shell::testing {
namespace {

class TuningControlsTest : public WindowTest {
 protected:
  // Boot mode is off, so the start commands go out at once. Running 50 ms of virtual time lets
  // them leave, and byte counts taken afterwards hold nothing of the start-up.
  TForm1& StartOnBoard() {
    WriteBoardIni(/*boot=*/false);
    TForm1& form = Start();
    Run(50'000);
    return form;
  }
  // Types text into the emptied box, then Enter; the bytes that went to the board.
  std::string TypeFrequency(TForm1& form, const QString& text) {
    form.CfreqEdit->clear();
    QTest::keyClicks(form.CfreqEdit, text);
    EXPECT_EQ(form.CfreqEdit->text(), text);  // every key but Enter goes to the box
    // Counted after the typing and before Enter, so the returned bytes are those sent once Enter
    // is pressed.
    const std::size_t sent = HostByteCount();
    QTest::keyClick(form.CfreqEdit, Qt::Key_Return);
    Run(50'000);
    return HostBytesFrom(sent);
  }
};

TEST_F(TuningControlsTest, TypedFrequencies) {
  struct Case {
    const char* typed;
    const char* shown;
    double freq;
    bool beeps;
    const char* bytes;
  };
  // Null bytes are not compared, while an empty string demands that nothing was sent. The bytes
  // for 1234.5 fit 1234.5/8000 of 2^24, about 2588934, cut into six-bit groups 9, 56, 4 and 6,
  // with 0x40 added to the last. Leading blanks, a plus sign and an exponent parse; a trailing
  // blank or a comma does not. 3999.999 keeps its value although the box rounds it to 4000.00.
  const Case cases[] = {
      {"1234.5", "1234.50", 1234.5, false, "09 38 04 46"},
      {"   1500", "1500.00", 1500.0, false, nullptr},
      {"+1500", "1500.00", 1500.0, false, nullptr},
      {"1.5e3", "1500.00", 1500.0, false, nullptr},
      {"3999.999", "4000.00", 3999.999, false, nullptr},
      {"0", "1000.00", 1000.0, true, ""},
      {"4000", "1000.00", 1000.0, true, ""},
      {"-10", "1000.00", 1000.0, true, ""},
      {"abc", "1000.00", 1000.0, true, ""},
      {"1,5", "1000.00", 1000.0, true, ""},
      {"1500 ", "1000.00", 1000.0, true, ""},
      {"", "1000.00", 1000.0, true, ""},
  };
  TForm1& form = StartOnBoard();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.typed);
    // Each case starts from 1000 Hz, the value a refused entry must put back. The run drains this
    // setting's own command before TypeFrequency begins counting.
    State().SetCentreFreq(1000.0);
    Run(50'000);
    ui_.beeps = 0;
    QSignalSpy returns(form.CfreqEdit, &QLineEdit::returnPressed);
    const std::string bytes = TypeFrequency(form, QString::fromLatin1(c.typed));
    EXPECT_EQ(form.CfreqEdit->text().toStdString(), c.shown);
    EXPECT_DOUBLE_EQ(State().Tuning().CentreFreq(), c.freq);
    EXPECT_EQ(ui_.beeps, c.beeps ? 1 : 0);
    EXPECT_EQ(returns.count(), 0) << "Enter reached the edit box";
    if (c.bytes) {
      EXPECT_EQ(bytes, c.bytes);
    }
    if (!c.beeps) {
      // Four two-digit bytes with three blanks between them make 11 characters.
      EXPECT_EQ(bytes.size(), 11u) << bytes;  // one frequency command
    }
  }
}

TEST_F(TuningControlsTest, SpinLimits) {
  TForm1& form = StartOnBoard();
  const auto click = [](SpinButton* spin, bool up) {
    QTest::mouseClick(up ? spin->UpButton() : spin->DownButton(), Qt::LeftButton);
  };
  // Gain and interval beep at their limits; frequency and width stay silent.
  for (int i = 0; i < 9; ++i) click(form.Gainspin, true);
  // The steps are 10 dB: nine clicks reach 90, the tenth beeps and changes nothing, and 15 clicks
  // down then give 90 - 150 = -60.
  EXPECT_EQ(form.Label4->text(), QStringLiteral("Display Gain 90 dB"));
  EXPECT_EQ(ui_.beeps, 0);
  click(form.Gainspin, true);
  EXPECT_EQ(ui_.beeps, 1);
  EXPECT_EQ(form.Label4->text(), QStringLiteral("Display Gain 90 dB"));
  for (int i = 0; i < 15; ++i) click(form.Gainspin, false);
  EXPECT_EQ(ui_.beeps, 1);
  click(form.Gainspin, false);
  EXPECT_EQ(ui_.beeps, 2);
  EXPECT_EQ(form.Label4->text(), QStringLiteral("Display Gain -60 dB"));

  click(form.IntervalSpin, false);
  EXPECT_EQ(ui_.beeps, 3);
  for (int i = 0; i < 15; ++i) click(form.IntervalSpin, true);
  EXPECT_EQ(ui_.beeps, 3);
  click(form.IntervalSpin, true);
  EXPECT_EQ(ui_.beeps, 4);
  // The interval doubles with each of the 15 clicks: 1.28 s * 2^15 = 41943 s, or 11.65 hours.
  EXPECT_EQ(form.Label1->text(), QStringLiteral("Sample Interval 11.65 hrs"));

  std::size_t sent = HostByteCount();
  click(form.WidthSpin, true);  // code 0 is the widest
  State().SetCentreFreq(3.0);
  Run(50'000);
  sent = HostByteCount();
  // The step is 8 Hz at the 80 Hz width, so 3 goes to -5. The next click is refused silently and
  // sends nothing. The spin row can thus go below 0, which typed entry refuses.
  click(form.FreqSpin, false);
  EXPECT_EQ(form.CfreqEdit->text(), QStringLiteral("-5.00"));
  click(form.FreqSpin, false);
  EXPECT_EQ(form.CfreqEdit->text(), QStringLiteral("-5.00"));
  Run(50'000);
  EXPECT_EQ(HostBytesFrom(sent).size(), 11u);  // one command, for -5 Hz
  click(form.FreqSpin, true);
  EXPECT_EQ(form.CfreqEdit->text(), QStringLiteral("3.00"));
  EXPECT_EQ(ui_.beeps, 4);
}

TEST_F(TuningControlsTest, ScanWidthRowSendsAndResetsTheInterval) {
  TForm1& form = StartOnBoard();
  const std::size_t sent = HostByteCount();
  for (int i = 0; i < 3; ++i) QTest::mouseClick(form.WidthSpin->DownButton(), Qt::LeftButton);
  Run(50'000);
  EXPECT_EQ(form.Label3->text(), QStringLiteral("Scan Width 10 Hz"));
  EXPECT_EQ(form.Label1->text(), QStringLiteral("Sample Interval 10.24 secs"));
  // One byte a click, 0x80 plus the new width code. The width halves three times, 80 to 10 Hz,
  // while the interval doubles three times, 1.28 to 10.24 s.
  EXPECT_EQ(HostBytesFrom(sent), "81 82 83");
  // Gain and interval send nothing.
  QTest::mouseClick(form.Gainspin->UpButton(), Qt::LeftButton);
  QTest::mouseClick(form.IntervalSpin->DownButton(), Qt::LeftButton);
  Run(50'000);
  EXPECT_EQ(HostBytesFrom(sent), "81 82 83");
  // Spin steps follow the scan width: 1 Hz at code 3.
  QTest::mouseClick(form.FreqSpin->UpButton(), Qt::LeftButton);
  EXPECT_EQ(form.CfreqEdit->text(), QStringLiteral("1001.00"));
}

}  // namespace
}  // namespace shell::testing
