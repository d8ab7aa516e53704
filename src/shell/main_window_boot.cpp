// Booting the board: at start-up and from "Reboot EVM". While the loader waits it lets the
// window's events run, so whatever would start a second boot or touch the port is refused
// until it returns.

#include <QAction>
#include <QTimer>

#include "boot_loader.h"
#include "dialogs.h"
#include "form_state.h"
#include "main_window.h"

namespace shell {

namespace {

constexpr const char* kLoadFileName = "tirnak.cld";
constexpr std::uint16_t kLoadRate = 57600;  // [bit/s]

}  // namespace

bool TForm1::BootRunning() const {
  return booting_;
}

int TForm1::BootFromAppDir() {
  if (booting_) return -1;
  booting_ = true;
  Reboot1->setEnabled(false);
  Setup1->setEnabled(false);
  const std::string file = (appDir_ + QLatin1String(kLoadFileName)).toStdString();
  int code = -1;
  // Tuning changes made during the boot update the window only; their bytes would land
  // between the loader's. What the board must hold is sent once the boot is over.
  state_->link.HoldCommands(true);
  if (state_->loader.BootBoard(file, kLoadRate, true)) code = state_->loader.TakeBootResult();
  state_->link.HoldCommands(false);
  booting_ = false;
  Reboot1->setEnabled(true);
  Setup1->setEnabled(true);
  // A close asked for during the boot goes ahead now that the port is free.
  if (closePending_) QTimer::singleShot(0, this, &QWidget::close);
  return code;
}

void TForm1::ShowBootFailure(int code) {
  ui_->ErrorBox(QString::fromStdString(loader::BootMessage(code, loader::Variant::Program)) +
                QStringLiteral(" (") + QLatin1String(kLoadFileName) + QStringLiteral(")"));
}

void TForm1::StartupBoot() {
  const int code = BootFromAppDir();
  if (code > 0) ShowBootFailure(code);
}

void TForm1::Reboot1Click() {
  if (booting_) return;
  Guarded([&] {
    FormState& s = *state_;
    if (!s.link.IsOpen()) {
      ui_->ErrorBox(QStringLiteral("No COM port set"));
      return;
    }
    s.link.DisableNotifications();
    const int code = BootFromAppDir();
    if (code == 0) {
      s.link.SetBaud(dsplink::kStreamRate);
      s.link.EnableNotifications();
      s.tuning.SetCentreFreq(s.tuning.CentreFreq());
      s.tuning.SetScanWidth(s.tuning.ScanWidthCode());
      // The new program starts at its own gain; the window's (changed during the boot,
      // perhaps) must reach it too.
      s.tuning.SetInputGain(s.tuning.InputGain());
    } else if (code > 0) {
      ShowBootFailure(code);
    }
  });
}

void TForm1::ResetBoard() {
  if (!booting_) state_->loader.ResetBoard();
}

}  // namespace shell
