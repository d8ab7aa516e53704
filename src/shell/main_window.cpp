#include "main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <exception>

#include "dialogs.h"
#include "edit_box.h"
#include "form_state.h"
#include "log_button.h"
#include "picture_box.h"
#include "setup_dialog.h"
#include "spin_button.h"

namespace shell {

namespace {

// The program's directory, whole: cutting it short would lose the settings and the load
// file of a program installed deep in the tree.
QString ProgramDir(const QString& given) {
  QString dir = given;
  if (dir.isEmpty()) dir = qEnvironmentVariable("QUENMARK_APPDIR");
  if (dir.isEmpty()) dir = QCoreApplication::applicationDirPath();
  if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
  return dir;
}

}  // namespace

TForm1::TForm1(platform::DeviceFactory& devices, FormOptions options, QWidget* parent)
    : QMainWindow(parent),
      appDir_(ProgramDir(options.files ? QString::fromStdString(options.files->appDir)
                                       : options.appDir)),
      files_(options.files.value_or(platform::LocateProgramFiles(appDir_.toStdString()))),
      ui_(options.ui) {
  if (!ui_) {
    ownUi_ = std::make_unique<QtUi>(this);
    ui_ = ownUi_.get();
  }
  state_ = std::make_unique<FormState>(devices, platform::SettingsDir(files_));
  BuildControls();
  BuildMenus();
  SetupDlg = new TSetupDlg(this);
  ConnectHandlers();
}

TForm1::~TForm1() {
  FormDestroy();
}

void TForm1::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    ui_->ErrorBox(QString::fromLocal8Bit(e.what()));
  }
}

void TForm1::ConnectHandlers() {
  FormState& s = *state_;
  s.tuning.SetView(this);
  s.tuning.SetByteSink([this](std::uint8_t b) { state_->link.QueueByte(b); });
  s.tuning.SetBeep([this] { ui_->Beep(); });
  // Each FFT stage lets pending events run: received data, user input, a nested tick.
  s.spectrum.Yield = [] { QCoreApplication::processEvents(); };
  // So does every turn of the loader's waits, which keeps the window alive during a boot.
  s.bootLink.SetDispatchHook([] { QCoreApplication::processEvents(); });
  s.bootLink.SetShuttingDown([] { return QCoreApplication::closingDown(); });
  s.link.SetNotifySink(
      s.pump.MakeSink([this](int id, std::uint16_t flags) { WMCommNotify(id, flags); }));

  connect(Timer1, &QTimer::timeout, this, &TForm1::Timer1Timer);
  connect(PauseBtn, &QPushButton::clicked, this, &TForm1::PauseBtnClick);
  connect(ClearBtn, &QPushButton::clicked, this, &TForm1::ClearBtnClick);
  connect(LogBtn, &QPushButton::clicked, this, &TForm1::LogBtnClick);
  connect(PkFreqBtn, &QPushButton::clicked, this, &TForm1::PkFreqBtnClick);

  connect(FreqSpin, &SpinButton::UpClick, this, &TForm1::FreqSpinUpClick);
  connect(FreqSpin, &SpinButton::DownClick, this, &TForm1::FreqSpinDownClick);
  connect(WidthSpin, &SpinButton::UpClick, this, &TForm1::WidthSpinUpClick);
  connect(WidthSpin, &SpinButton::DownClick, this, &TForm1::WidthSpinDownClick);
  connect(Gainspin, &SpinButton::UpClick, this, &TForm1::GainspinUpClick);
  connect(Gainspin, &SpinButton::DownClick, this, &TForm1::GainspinDownClick);
  connect(IntervalSpin, &SpinButton::UpClick, this, &TForm1::IntervalSpinUpClick);
  connect(IntervalSpin, &SpinButton::DownClick, this, &TForm1::IntervalSpinDownClick);
  CfreqEdit->SetKeyPress([this](QChar& key) { CfreqEditKeyPress(key); });
  Edit1->SetKeyPress([this](QChar& key) { Edit1KeyPress(key); });

  connect(Image2, &PictureBox::MouseMove, this, &TForm1::Image2MouseMove);
  connect(Image1, &PictureBox::MouseMove, this, &TForm1::Image1MouseMove);
  connect(Image2, &PictureBox::MouseDown, this, &TForm1::Image2MouseDown);
  connect(Image1, &PictureBox::MouseDown, this, &TForm1::Image1MouseDown);

  connect(File1, &QMenu::aboutToShow, this, &TForm1::File1Click);
  connect(MEdit, &QMenu::aboutToShow, this, &TForm1::MEditClick);
  connect(Open1, &QAction::triggered, this, &TForm1::Open1Click);
  connect(Save1, &QAction::triggered, this, &TForm1::Save1Click);
  connect(Reboot1, &QAction::triggered, this, &TForm1::Reboot1Click);
  connect(Quit1, &QAction::triggered, this, &TForm1::Quit1Click);
  connect(Copy1, &QAction::triggered, this, &TForm1::Copy1Click);
  connect(Paste1, &QAction::triggered, this, &TForm1::Paste1Click);
  connect(Setup1, &QAction::triggered, this, &TForm1::Setup1Click);
  connect(Help1, &QAction::triggered, this, &TForm1::Help1Click);
  connect(About1, &QAction::triggered, this, &TForm1::About1Click);
}

void TForm1::WMCommNotify(int, std::uint16_t flags) {
  // A notification posted before a reboot turned them off must not read the loader's
  // answers out of the receive queue.
  if (booting_) return;
  Guarded([&] { state_->link.WMCommNotify(flags); });
  // A log write that failed in that batch: shown once, logging has stopped.
  CheckLogWrite(*ui_, state_->link.Stream.Log, *LogBtn);
}

void TForm1::SetPaused(bool paused) {
  PauseBtn->setText(paused ? QStringLiteral("PAUSED") : QStringLiteral("Pause"));
  paused_ = paused;
}

void TForm1::PauseBtnClick() {
  SetPaused(!paused_);
}

void TForm1::Quit1Click() {
  close();
}

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The first activation comes right after the first show; offscreen has no activation,
  // so start-up is posted from here and runs once whichever way it is reached.
  if (!activated_) QTimer::singleShot(0, this, &TForm1::FormActivate);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (BootRunning()) {
    // The loader works on the open port; the close waits until the boot has returned.
    closePending_ = true;
    event->ignore();
    return;
  }
  FormDestroy();
  event->accept();
}

bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseMove) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint p = mouse->position().toPoint();
    FormMouseMove(watched, mouse->modifiers(), p.x(), p.y());
  }
  return QMainWindow::eventFilter(watched, event);
}

// The files feature's handlers (Open1Click .. About1Click) are in main_window_files.cpp.

}  // namespace shell
