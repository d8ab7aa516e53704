#pragma once
// The main window: its controls, menus and timer, and the handlers that bind them to the
// link, analysis, tuning and loader subsystems, which it owns one instance of each.

#include <QMainWindow>
#include <QString>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "program_files.h"

#include "tuning_view.h"

class QAction;
class QGroupBox;
class QLabel;
class QMenu;
class QPushButton;
class QTimer;

namespace platform {
class DeviceFactory;
}
namespace analysis {
struct CursorReadout;
}

namespace shell {

class EditBox;
class PictureBox;
class SpinButton;
class TSetupDlg;
class Ui;
class QtUi;
struct FormState;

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

class TForm1 : public QMainWindow, private controls::TuningView {
  Q_OBJECT
 public:
  static constexpr int kTimerInterval = 1250;  // [ms]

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
  FormState& State() { return *state_; }
  bool Paused() const { return paused_; }
  bool Started() const { return activated_; }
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
  // The tuning setters write their captions here.
  void SetCfreqText(const std::string& text) override;
  void SetLabel1(const std::string& text) override;
  void SetLabel3(const std::string& text) override;
  void SetLabel4(const std::string& text) override;

  // Start-up's settings step: port name and boot mode from tirnak.ini; the start-up gain.
  int ReadSettings();
  void StartupBoot();
  // Boots the board with AppDir + "tirnak.cld"; the result code, or -1 when refused
  // because a boot already runs.
  int BootFromAppDir();
  void ShowBootFailure(int code);
  void ResetBoard();
  void ShowCursor(const analysis::CursorReadout& readout);

  void BuildControls();
  void BuildMenus();
  void ConnectHandlers();
  // Runs a handler; an error inside it (an index out of range, an overflow) ends it with
  // an error box and the program goes on.
  void Guarded(const std::function<void()>& handler);

  QString appDir_;
  platform::ProgramFiles files_;
  std::unique_ptr<QtUi> ownUi_;
  Ui* ui_;
  std::unique_ptr<FormState> state_;
  bool paused_ = false;        // no new dopplergram lines while set
  bool activated_ = false;     // start-up has run (it runs once)
  bool destroyed_ = false;     // shutdown has run
  bool booting_ = false;       // the loader runs (its waits dispatch events)
  bool closePending_ = false;  // a close asked for while the board boots
};

}  // namespace shell
