/*
 * Joins the receiver to a Qt window. Widget signals and menu actions become calls on receiver_,
 * and the receiver answers through the reporting methods, which set captions, readouts and
 * repaints. Start-up is posted from the show event and ends by starting Timer1, whose timeouts
 * drive the receiver's ticks; the tick observer passes the results on to the peak recorder. Since
 * the dispatch option processes window events, clicks and close requests can arrive in the middle
 * of a boot or a tick. A close during a boot is therefore put off until the receiver reports that
 * it has stopped.
 */
#include "main_window.h"

#include <QAction>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QGroupBox>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QTimer>
#include <exception>

#include "dialogs.h"
#include "edit_box.h"
#include "log_button.h"
#include "peak_recorder.h"
#include "picture_box.h"
#include "setup_dialog.h"
#include "spin_button.h"

namespace shell {

namespace {

// The program's directory, whole: cutting it short would lose the settings and the load
// file of a program installed deep in the tree.
QString ProgramDir(const QString& given) {
  QString dir = given;
  // The first non-empty source wins: the given path, then the environment, then the executable's
  // directory. The result ends in a slash, so "/opt/q" becomes "/opt/q/" and "/opt/q/" stays as it
  // is.
  if (dir.isEmpty()) dir = qEnvironmentVariable("QUENMARK_APPDIR");
  if (dir.isEmpty()) dir = QCoreApplication::applicationDirPath();
  if (!dir.endsWith(QLatin1Char('/'))) dir += QLatin1Char('/');
  return dir;
}

instrument::ReceiverOptions InstrumentOptions(const platform::ProgramFiles& files) {
  instrument::ReceiverOptions options;
  options.appDir = files.appDir;
  options.files = files;
  // The FFT's stages and the loader's waits let the window's events run, which keeps it
  // alive during a boot and a tick.
  options.dispatch = [] { QCoreApplication::processEvents(); };
  options.closingDown = [] { return QCoreApplication::closingDown(); };
  options.program = "tirnak " QM_VERSION;
  return options;
}

}  // namespace

// files_ is worked out from appDir_, so appDir_ has to be declared before it in the class,
// whatever the order written here. value_or evaluates its argument first, so LocateProgramFiles
// runs even when options.files is given.
TForm1::TForm1(platform::DeviceFactory& devices, FormOptions options, QWidget* parent)
    : QMainWindow(parent),
      appDir_(ProgramDir(options.files ? QString::fromStdString(options.files->appDir)
                                       : options.appDir)),
      files_(options.files.value_or(platform::LocateProgramFiles(appDir_.toStdString()))),
      ui_(options.ui) {
  // A Ui passed in the options is only pointed to and has to outlive the window; without one the
  // window makes and owns a QtUi.
  if (!ui_) {
    ownUi_ = std::make_unique<QtUi>(this);
    ui_ = ownUi_.get();
  }
  instrument::ReceiverUi& shown = *this;
  receiver_ = std::make_unique<instrument::Receiver>(devices, InstrumentOptions(files_), shown);
  BuildControls();
  BuildMenus();
  // File1 is dereferenced here, so the menu must exist by now. The recorder in turn must exist
  // before the observer below is added, which uses peaks_ without a null check.
  peaks_ = std::make_unique<PeakRecorder>(*ui_, *File1, Quit1, *this);
  // Each tick's peak goes to the history, the peak log and the chart.
  receiver_->AddTickObserver([this](const instrument::TickSpectrum& tick) {
    peaks_->Tick(tick.logPower, tick.samples, tick.centreFreq, tick.sampleRate, tick.fresh,
                 tick.utc, tick.windowUtc);
  });
  SetupDlg = new TSetupDlg(this);
  // Comes last because connecting needs the widgets, menus and actions to exist.
  ConnectHandlers();
}

// A window that was closed and is then destroyed runs FormDestroy twice, so each step in there has
// to bear a second call.
TForm1::~TForm1() {
  FormDestroy();
}

// Shows a handler's exception in an error box instead of letting it travel into Qt's event loop,
// which does not support that. Only types derived from std::exception are caught.
void TForm1::Guarded(const std::function<void()>& handler) {
  try {
    handler();
  } catch (const std::exception& e) {
    ui_->ErrorBox(QString::fromLocal8Bit(e.what()));
  }
}

void TForm1::ConnectHandlers() {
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
  // A handler taking a reference, not a signal, because the answer comes back in key: set to 0,
  // the edit box drops the character.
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

// --- the sequences

void TForm1::FormActivate() {
  // Each show before the start posts another call, so later ones must find the receiver started
  // and leave.
  if (receiver_->Started()) return;
  receiver_->Start();
  // Without the timer the program would stand still, whatever went wrong in start-up.
  Timer1->start();
}

void TForm1::Timer1Timer() {
  receiver_->Tick();
}

void TForm1::FormDestroy() {
  // The timer stops first so that no timeout ticks a receiver already shut down; the recorder
  // closes last, after the source of its ticks.
  Timer1->stop();
  receiver_->Shutdown();
  peaks_->Close();
}

void TForm1::Reboot1Click() {
  receiver_->Reboot();
}

void TForm1::WMCommNotify(int, std::uint16_t flags) {
  receiver_->CommNotify(flags);
}

bool TForm1::Paused() const {
  return receiver_->Paused();
}
bool TForm1::Started() const {
  return receiver_->Started();
}
bool TForm1::BootRunning() const {
  return receiver_->Booting();
}

void TForm1::SetPaused(bool paused) {
  receiver_->SetPaused(paused);
}

void TForm1::PauseBtnClick() {
  // The button's text is not touched here: it follows in PausedChanged, so it is also right when
  // the pause comes from elsewhere.
  receiver_->SetPaused(!receiver_->Paused());
}

void TForm1::Quit1Click() {
  // Goes through closeEvent, so quitting during a boot is put off like any other close.
  close();
}

// --- what the instrument reports

void TForm1::CaptionChanged(const std::string& text) {
  setWindowTitle(QString::fromStdString(text));
}

void TForm1::ReadoutChanged(instrument::Readout which, const std::string& text) {
  const QString shown = QString::fromStdString(text);
  switch (which) {
    case instrument::Readout::CentreFreq: CfreqEdit->setText(shown); break;
    case instrument::Readout::ScanWidth: Label3->setText(shown); break;
    case instrument::Readout::DisplayGain: Label4->setText(shown); break;
    case instrument::Readout::SampleInterval: Label1->setText(shown); break;
    case instrument::Readout::PeakLevel: LevelLabel->setText(shown); break;
    case instrument::Readout::PeakFreq: PkFreqLbl->setText(shown); break;
  }
}

// update() only schedules a repaint, so several changes before the next paint event cost one
// repaint.
void TForm1::PictureChanged(instrument::Picture which) {
  (which == instrument::Picture::Spectrum ? Image2 : Image1)->update();
}

void TForm1::ShowError(const std::string& text) {
  ui_->ErrorBox(QString::fromStdString(text));
}

void TForm1::Beep() {
  ui_->Beep();
}

// Events still run during a boot, so without this the menu could ask for a second boot or open the
// setup in the middle of one.
void TForm1::BootStarted() {
  Reboot1->setEnabled(false);
  Setup1->setEnabled(false);
}

void TForm1::BootEnded(int) {
  Reboot1->setEnabled(true);
  Setup1->setEnabled(true);
}

void TForm1::PausedChanged(bool paused) {
  PauseBtn->setText(paused ? QStringLiteral("PAUSED") : QStringLiteral("Pause"));
}

void TForm1::LoggingChanged(bool logging) {
  LogBtn->setText(QString::fromLatin1(logging ? kLogOnCaption : kLogOffCaption));
}

// The zero timer lets this call return to the receiver before closeEvent runs. Booting() must be
// false by then, or the close would be put off again.
void TForm1::Stopped() {
  // A close asked for during the boot goes ahead now that the instrument has shut down.
  if (closePending_) QTimer::singleShot(0, this, &QWidget::close);
}

// --- window events

void TForm1::showEvent(QShowEvent* event) {
  QMainWindow::showEvent(event);
  // The first activation comes right after the first show; offscreen has no activation,
  // so start-up is posted from here and runs once whichever way it is reached.
  if (!receiver_->Started()) QTimer::singleShot(0, this, &TForm1::FormActivate);
}

void TForm1::closeEvent(QCloseEvent* event) {
  if (receiver_->Booting()) {
    // The loader works on the open port; the instrument shuts down when the boot returns.
    closePending_ = true;
    receiver_->Shutdown();
    // The window stays visible, which the stop-signal handler in main relies on: it quits the
    // application only once the window is hidden.
    event->ignore();
    return;
  }
  FormDestroy();
  event->accept();
}

// Reports mouse moves over the watched objects with positions relative to the watched widget,
// rounded to whole pixels (10.6 becomes 11). The event is passed on, so the widget still gets its
// own mouse handling.
bool TForm1::eventFilter(QObject* watched, QEvent* event) {
  if (event->type() == QEvent::MouseMove) {
    const auto* mouse = static_cast<QMouseEvent*>(event);
    const QPoint p = mouse->position().toPoint();
    FormMouseMove(watched, mouse->modifiers(), p.x(), p.y());
  }
  return QMainWindow::eventFilter(watched, event);
}

}  // namespace shell
