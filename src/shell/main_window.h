#pragma once
// The main window: its controls, menus and timer, bound to the running instrument
// (instrument::Receiver), which it owns. Each handler is a call into the instrument or into
// one of the window's own features (files, clipboard, log, help); what the instrument reports
// comes back through ReceiverUi and is shown here.
//
// The controls and handlers keep the names a reader of the program's description looks
// for; below the window things are named for what they are:
//   FreqSpin up/down      -> Receiver::StepFreqUp / StepFreqDown
//   WidthSpin up/down     -> WidenScan / NarrowScan
//   Gainspin up/down      -> RaiseDisplayGain / LowerDisplayGain
//   IntervalSpin up/down  -> LengthenInterval / ShortenInterval
//   Enter in CfreqEdit    -> EnterCentreFreq
//   click on Image2/Image1-> TuneToSpectrumX / TuneToDopplergramY;  PkFreqBtn -> TuneToPeak
//   mouse over Image2/1   -> SpectrumCursor / DopplergramCursor
//   ClearBtn, PauseBtn    -> Clear, SetPaused;  LogBtn -> StartLog / StopLog
//   Reboot1, Setup1 (OK)  -> Reboot, ApplySetup
//   FormActivate, Timer1Timer, FormDestroy -> Start, Tick, Shutdown
//   WMCommNotify          -> CommNotify
//   Image1, Image2        -> DopplergramPicture, SpectrumPicture
//   CfreqEdit, Label1/3/4, LevelLabel, PkFreqLbl <- ReadoutChanged(CentreFreq, SampleInterval,
//                            ScanWidth, DisplayGain, PeakLevel, PeakFreq)

#include <QMainWindow>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "program_files.h"

#include "receiver.h"
#include "setup_dialog.h"

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;

namespace platform {
class DeviceFactory;
}

namespace shell {

class EditBox;
class PeakRecorder;
class PictureBox;
class SpinButton;
class TSetupDlg;
class Ui;
class QtUi;

struct FormOptions {
  // The program's directory, ending in "/"; empty: QUENMARK_APPDIR when set, otherwise the
  // directory of the program file.
  QString appDir;
  // Where boxes, beeps and dialogs go; null: the real ones.
  Ui* ui = nullptr;
  // Where the settings, the load file and the manual are looked for; empty: located from the
  // program's directory (appDir is then ignored when this is given).
  std::optional<platform::ProgramFiles> files;
};

class TForm1 : public QMainWindow, private instrument::ReceiverUi {
  Q_OBJECT
 public:
  static constexpr int kTimerInterval = instrument::kTickInterval;  // [ms]

  explicit TForm1(platform::DeviceFactory& devices, FormOptions options = {},
                  QWidget* parent = nullptr);
  ~TForm1() override;

  // --- controls, named as the handlers know them
  QLabel* Label2;
  EditBox* CfreqEdit;
  SpinButton* FreqSpin;
  QLabel* Label3;
  SpinButton* WidthSpin;
  QLabel* Label4;
  SpinButton* Gainspin;
  QLabel* Label1;
  SpinButton* IntervalSpin;
  QPushButton* LogBtn;
  QPushButton* ClearBtn;
  QPushButton* PauseBtn;
  PictureBox* Image2;
  QLabel* Label5;
  EditBox* Edit1;
  QGroupBox* GroupBox1;
  QLabel* LevelLabel;
  QLabel* PkFreqLbl;
  QPushButton* PkFreqBtn;
  QGroupBox* CursorBox;
  QLabel* Label7;
  QLabel* Label8;
  PictureBox* Image1;

  QMenu* File1;
  QAction* Open1;
  QAction* Save1;
  QAction* Reboot1;
  QAction* Quit1;
  QMenu* MEdit;
  QAction* Copy1;
  QAction* Paste1;
  QAction* Setup1;
  QAction* Help1;
  QAction* About1;

  QTimer* Timer1;
  TSetupDlg* SetupDlg;

  // --- state the other handlers and the tests read
  const QString& AppDir() const { return appDir_; }
  Ui& ui() { return *ui_; }
  instrument::Receiver& Instrument() { return *receiver_; }
  // The peak log, the chart and their File menu items.
  PeakRecorder& Peaks() { return *peaks_; }
  bool Paused() const;
  bool Started() const;
  bool BootRunning() const;

  void SetPaused(bool paused);
  // The shutdown sequence; runs once, from closing the window or from the destructor.
  void FormDestroy();

 public slots:
  void FormActivate();
  void Timer1Timer();
  void PauseBtnClick();
  void Quit1Click();
  void ClearBtnClick();
  void Setup1Click();
  // The devices Setup offers for a port (by default the serial adapters and the simulated board).
  void SetPortChoiceLister(PortChoiceLister lister) { portChoices_ = std::move(lister); }
  // The driver's notification: received bytes wait, or the transmit queue has room.
  void WMCommNotify(int id, std::uint16_t flags);
  void Reboot1Click();

  void FreqSpinUpClick();
  void FreqSpinDownClick();
  void WidthSpinUpClick();
  void WidthSpinDownClick();
  void GainspinUpClick();
  void GainspinDownClick();
  void IntervalSpinUpClick();
  void IntervalSpinDownClick();
  void CfreqEditKeyPress(QChar& key);

  void Image2MouseMove(Qt::KeyboardModifiers shift, int x, int y);
  void Image1MouseMove(Qt::KeyboardModifiers shift, int x, int y);
  void FormMouseMove(QObject* sender, Qt::KeyboardModifiers shift, int x, int y);
  void Image2MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void Image1MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);
  void PkFreqBtnClick();

  // Wired by the files feature.
  void Open1Click();
  void Save1Click();
  void Edit1KeyPress(QChar& key);
  void File1Click();
  void MEditClick();
  void Copy1Click();
  void Paste1Click();
  void LogBtnClick();
  void Help1Click();
  void About1Click();

 protected:
  void showEvent(QShowEvent* event) override;
  void closeEvent(QCloseEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  // What the instrument reports, shown on the window.
  void CaptionChanged(const std::string& text) override;
  void ReadoutChanged(instrument::Readout which, const std::string& text) override;
  void PictureChanged(instrument::Picture which) override;
  void ShowError(const std::string& text) override;
  void Beep() override;
  void BootStarted() override;
  void BootEnded(int code) override;
  void PausedChanged(bool paused) override;
  void LoggingChanged(bool logging) override;
  void Stopped() override;

  void ShowCursor(const analysis::CursorReadout& readout);
  void BuildControls();
  void BuildMenus();
  void ConnectHandlers();
  // Runs a file, clipboard or log command; an error inside it ends it with an error box and
  // the program goes on.
  void Guarded(const std::function<void()>& handler);
  PortChoiceLister portChoices_;

  QString appDir_;
  platform::ProgramFiles files_;
  std::unique_ptr<QtUi> ownUi_;
  Ui* ui_;
  std::unique_ptr<instrument::Receiver> receiver_;
  std::unique_ptr<PeakRecorder> peaks_;
  bool closePending_ = false;  // a close asked for while the board boots
};

}  // namespace shell
