// "Setup": the dialog loaded from the settings, Cancel and OK, the settings file written,
// and a changed port reopened. Every COMn is the simulated board with a trace of its own.
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QRadioButton>
#include <QTest>
#include <QToolButton>

#include "settings_file.h"
#include "setup_dialog.h"
#include "spin_button.h"
#include "window_fixture.h"

namespace shell::testing {
namespace {

// Drives the window's Setup command from a settings file written for each case, then looks for its
// effect in three places: the instrument's state, the text of tirnak.ini and the bytes in the port
// traces. A window test writes the file before Start(), installs an answer with Answer(), and only
// then calls Setup1Click(), inside which the dialog is answered. The answer stores what the dialog
// showed in the shared member seen before it edits anything, so loading and saving can be checked
// apart. The last tests work on the dialog or the settings reader directly, with no window.
class SetupTest : public WindowTest {
 protected:
  std::string PortTrace(int n) const {
    return AppPath(("com" + std::to_string(n) + ".trace").c_str());
  }
  // tirnak.ini with the given [tirnak] lines and all four ports on the board.
  void WriteSettings(const std::string& tirnakLines) {
    // The caller's lines go in as they are, so each must end with its own newline; the one added
    // here leaves a blank line before [ports].
    std::string ini = "[tirnak]\n" + tirnakLines + "\n[ports]\n";
    for (int n = 1; n <= 4; ++n)
      ini += "COM" + std::to_string(n) + "=sim:trace=" + PortTrace(n) + "\n";
    WriteIni(ini);
  }
  std::string Ini() const {
    std::ifstream in(AppPath("tirnak.ini"));
    // The text is taken whole, so comparing two results shows any changed byte.
    return std::string(std::istreambuf_iterator<char>(in), {});
  }
  // Host bytes in a port's trace.
  std::string PortBytes(int n) const {
    std::ifstream in(PortTrace(n));
    std::string line, bytes;
    while (std::getline(in, line)) {
      // The marker is ten characters long, hence the at + 10 below: a line ending in "host byte
      // C4" adds "C4". Other trace lines are skipped, and a port with no trace gives an empty
      // string.
      const auto at = line.find("host byte ");
      if (at == std::string::npos) continue;
      if (!bytes.empty()) bytes += ' ';
      bytes += line.substr(at + 10);
    }
    return bytes;
  }
  // Judged by the trace file's existence, so it tells that the port was opened at some time, not
  // that it is open now.
  bool PortOpened(int n) const { return std::ifstream(PortTrace(n)).good(); }
  // Answers the next Setup dialog: `edit` works its controls, then OK or Cancel.
  void Answer(std::function<void(TSetupDlg&)> edit, bool ok) {
    // Captures edit and ok by value, because the handler runs after Answer has returned.
    ui_.onDialog = [this, edit, ok](QDialog& d) {
      // The cast is unchecked: this answer may only be installed when the next dialog is the Setup
      // dialog.
      auto& dlg = static_cast<TSetupDlg&>(d);
      seen = Seen{dlg.SelectedPort(), dlg.BootChkBox->isChecked(), dlg.CGainLbl->text()};
      // An empty edit means the button is pressed with the controls untouched; calling an empty
      // std::function would throw.
      if (edit) edit(dlg);
      return ok ? int(QDialog::Accepted) : int(QDialog::Rejected);
    };
  }
  // Port -1 means that no dialog has been answered yet, while 0 means that one was shown with no
  // port button chosen.
  struct Seen {
    int port = -1;
    bool boot = false;
    QString gain;
  } seen;
};

TEST_F(SetupTest, CancelChangesNothingAndSendsNothing) {
  WriteSettings("comport=COM1\nztkboot=FALSE\ngain=3\n");
  TForm1& form = Start();
  Run(50'000);
  // Both snapshots are taken after the start-up run, so the bytes sent at start-up belong to the
  // baseline.
  const std::string ini = Ini();
  const std::string sent = PortBytes(1);
  Answer(
      [](TSetupDlg& dlg) {
        dlg.COM2Button->setChecked(true);
        dlg.BootChkBox->setChecked(true);
        dlg.CGainSpinUpClick();
      },
      /*ok=*/false);
  form.Setup1Click();
  Run(50'000);
  EXPECT_EQ(seen.port, 1);
  EXPECT_FALSE(seen.boot);
  // A gain step is 1.5 dB, so code 3 reads 4.5dB; the click in the edit came after this was
  // recorded.
  EXPECT_EQ(seen.gain, QStringLiteral("Input Gain 4.5dB"));
  EXPECT_EQ(State().Link().PortName(), "COM1");
  EXPECT_FALSE(State().BootMode());
  EXPECT_EQ(State().Tuning().InputGain(), 3);
  EXPECT_EQ(Ini(), ini);
  EXPECT_EQ(PortBytes(1), sent);
  EXPECT_FALSE(PortOpened(2));
}

TEST_F(SetupTest, ASettingsFileThatCannotBeRewrittenIsToldOnceAndKept) {
  WriteSettings("comport=COM1\nztkboot=FALSE\ngain=3\n");
  TForm1& form = Start();
  Run(50'000);
  // Grown past what a settings file may be: it can no longer be read, so not rewritten.
  std::ofstream(AppPath("tirnak.ini"), std::ios::app) << std::string(1 << 20, ';') << "\n";
  // Read after the padding was added; the temporary stream above is closed at the end of its
  // statement, so the file is complete here.
  const std::string before = Ini();
  const std::string sent = PortBytes(1);
  Answer([](TSetupDlg& dlg) { dlg.CGainSpinUpClick(); }, /*ok=*/true);
  form.Setup1Click();
  Run(50'000);
  ASSERT_EQ(ui_.errors.size(), 1) << "one box for the three keys";
  EXPECT_TRUE(ui_.errors[0].startsWith(QStringLiteral("Unable to save the settings: ")))
      << ui_.errors[0].toStdString();
  EXPECT_TRUE(ui_.errors[0].contains(QStringLiteral("tirnak.ini")));
  EXPECT_EQ(Ini(), before);
  // One click takes the gain from 3 to 4, and with the port unchanged that single byte is all that
  // is added to the trace.
  EXPECT_EQ(PortBytes(1), sent + " C4") << "Setup's flow goes on: the new gain is sent";
}

// The dialog's choices reach the instrument (what it then does with them is tested there).
TEST_F(SetupTest, OkHandsTheDialogsChoicesToTheInstrument) {
  WriteSettings("comport=COM2\nztkboot=FALSE\ngain=0\n");
  TForm1& form = Start();
  Run(50'000);

  Answer(
      [](TSetupDlg& dlg) {
        dlg.COM3Button->setChecked(true);
        dlg.BootChkBox->setChecked(true);
        for (int i = 0; i < 6; ++i) dlg.CGainSpinUpClick();
      },
      true);
  form.Setup1Click();
  Run(50'000);
  EXPECT_EQ(seen.port, 2) << "the dialog showed the port in use";
  EXPECT_EQ(State().Setup().portName, "COM3");
  EXPECT_TRUE(State().BootMode());
  EXPECT_EQ(State().Setup().inputGain, 6);
  EXPECT_TRUE(PortOpened(3));
  EXPECT_TRUE(ui_.errors.isEmpty()) << ui_.errors.join('|').toStdString();
}

TEST_F(SetupTest, TheDevicePickedForAPortIsWrittenIntoPortsAndTheOpenPortMovesThere) {
  WriteSettings("comport=COM1\nztkboot=FALSE\ngain=0\n");
  TForm1& form = Start();
  // WriteSettings names this file nowhere, so its existence proves that the newly picked device
  // was opened.
  const std::string moved = AppPath("moved.trace");
  form.SetPortChoiceLister([moved] {
    return std::vector<PortChoice>{{"a tone", "sim:signal=tone:1000,trace=" + moved},
                                   {"another", "sim:signal=noise"}};
  });
  Run(50'000);
  QString shown;
  int offered = 0;
  // Keeping the device changes nothing in [ports].
  Answer([&](TSetupDlg& dlg) {
    shown = dlg.MapLbl->toolTip();
    offered = dlg.DeviceBox->count();
  }, true);
  form.Setup1Click();
  Run(50'000);
  EXPECT_EQ(shown.toStdString(), "COM1: sim:trace=" + PortTrace(1));
  // The entry that keeps the present device comes first, which makes index 1 below the tone.
  EXPECT_EQ(offered, 3) << "keep it, and the two devices";
  EXPECT_NE(Ini().find("COM1=sim:trace=" + PortTrace(1) + "\n"), std::string::npos);
  EXPECT_FALSE(std::ifstream(moved).good());

  // Another port's row shows that port's mapping.
  Answer([&](TSetupDlg& dlg) {
    // COM3 is chosen only to read its mapping. COM1 must be chosen again before the device is
    // picked, so that the pick applies to COM1.
    dlg.COM3Button->setChecked(true);
    shown = dlg.MapLbl->toolTip();
    dlg.COM1Button->setChecked(true);
    dlg.DeviceBox->setCurrentIndex(1);
  }, true);
  form.Setup1Click();
  Run(50'000);
  EXPECT_EQ(shown.toStdString(), "COM3: sim:trace=" + PortTrace(3));
  const std::string ini = Ini();
  EXPECT_NE(ini.find("COM1=sim:signal=tone:1000,trace=" + moved + "\n"), std::string::npos) << ini;
  EXPECT_NE(ini.find("COM2=sim:trace=" + PortTrace(2)), std::string::npos) << "other ports kept";
  EXPECT_EQ(State().Link().PortName(), "COM1");
  EXPECT_TRUE(State().Link().IsOpen());
  EXPECT_TRUE(std::ifstream(moved).good()) << "COM1 reopened on its new device";
  // The message is built only when the check fails, and then the list has a first entry for
  // front() to return.
  EXPECT_TRUE(ui_.errors.isEmpty()) << ui_.errors.front().toStdString();
}

TEST_F(SetupTest, PortNameOutsideTheChoicesIsKept) {
  WriteSettings("comport=COM7\nztkboot=FALSE\n");
  TForm1& form = Start();
  ASSERT_EQ(ui_.errors.size(), 1);
  EXPECT_EQ(ui_.errors[0],
            QStringLiteral("Unable to open COM port COM7\n\"COM7\" is not a port name (COM1 to COM4)"));
  Answer({}, true);
  form.Setup1Click();
  EXPECT_EQ(seen.port, 0) << "no choice stands for COM7";
  EXPECT_EQ(State().Setup().portName, "COM7") << "OK keeps it";
}

TEST_F(SetupTest, NoPortInTheFile) {
  WriteSettings("ztkboot=FALSE\n");
  TForm1& form = Start();
  Answer({}, true);
  form.Setup1Click();
  EXPECT_EQ(seen.port, 0);
  // The key was absent from the file; OK writes it with an empty value.
  EXPECT_NE(Ini().find("comport=\n"), std::string::npos) << Ini();
  EXPECT_FALSE(State().Link().IsOpen());
  EXPECT_EQ(ui_.errors.size(), 1) << "no reopen";

  Answer([](TSetupDlg& dlg) { dlg.COM1Button->setChecked(true); }, true);
  form.Setup1Click();
  EXPECT_EQ(State().Link().PortName(), "COM1");
  EXPECT_TRUE(State().Link().IsOpen());
  EXPECT_TRUE(PortOpened(1));
}

TEST_F(SetupTest, BootValueMustBeginWithUpperCaseTrue) {
  struct Case {
    const char* value;
    bool boot;
  };
  // TRUE1 shows that only the beginning counts, and True that case matters.
  for (const Case c : {Case{"TRUE", true}, Case{"TRUE1", true}, Case{"True", false},
                       Case{"FALSE", false}, Case{"yes", false}}) {
    SCOPED_TRACE(c.value);
    // No port: nothing is booted, only the setting is read.
    WriteIni(std::string("[tirnak]\nztkboot=") + c.value + "\n");
    ui_.errors.clear();
    TForm1& form = Start();
    EXPECT_EQ(State().BootMode(), c.boot);
    Answer({}, false);
    form.Setup1Click();
    EXPECT_EQ(seen.boot, c.boot);
    // Destroys this pass's window, so the next value is read by a new one.
    form_.reset();
  }
}

TEST_F(SetupTest, GainSpinStopsAtItsLimitsSilently) {
  TSetupDlg dlg;
  dlg.SetSetupGain(15);
  EXPECT_EQ(dlg.CGainLbl->text(), QStringLiteral("Input Gain 22.5dB"));
  QTest::mouseClick(dlg.CGainSpin->UpButton(), Qt::LeftButton);
  EXPECT_EQ(dlg.SetupGain(), 15);
  EXPECT_EQ(dlg.CGainLbl->text(), QStringLiteral("Input Gain 22.5dB"));
  dlg.SetSetupGain(1);
  // The first click goes from 1 to 0, and the second must leave it there.
  QTest::mouseClick(dlg.CGainSpin->DownButton(), Qt::LeftButton);
  QTest::mouseClick(dlg.CGainSpin->DownButton(), Qt::LeftButton);
  EXPECT_EQ(dlg.SetupGain(), 0);
  EXPECT_EQ(dlg.CGainLbl->text(), QStringLiteral("Input Gain 0dB"));
  dlg.SetSetupGain(7);
  EXPECT_EQ(dlg.CGainLbl->text(), QStringLiteral("Input Gain 10.5dB"));
}

TEST_F(SetupTest, RadioButtonsFormOneGroup) {
  TSetupDlg dlg;
  dlg.SelectPortDigit('2');
  EXPECT_EQ(dlg.SelectedPort(), 2);
  QTest::mouseClick(dlg.COM4Button, Qt::LeftButton);
  EXPECT_EQ(dlg.SelectedPort(), 4);
  EXPECT_FALSE(dlg.COM2Button->isChecked());
  // No button stands for 7, so the earlier choice of COM4 is cleared rather than kept.
  dlg.SelectPortDigit('7');
  EXPECT_EQ(dlg.SelectedPort(), 0);
}

TEST_F(SetupTest, SettingsFileDefaultsAndCuts) {
  const std::string path = AppPath("other.ini");
  // The file does not exist yet, so these are the defaults.
  instrument::Settings s = instrument::ReadSettingsFile(path);
  EXPECT_EQ(s.PortName, "");
  EXPECT_FALSE(s.BootMode);
  EXPECT_EQ(s.StartGain, 0);
  // Section and key names match in any case, COM12345 is cut to its first four characters, and the
  // negative gain becomes 0.
  std::ofstream(path) << "[TIRNAK]\nCOMPORT=COM12345\ngain=-3\n";
  s = instrument::ReadSettingsFile(path);
  EXPECT_EQ(s.PortName, "COM1");
  EXPECT_EQ(s.StartGain, 0);
}

}  // namespace
}  // namespace shell::testing
