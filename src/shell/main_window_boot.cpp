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
  const std::string file = platform::DirHolding(files_, kLoadFileName) + kLoadFileName;
  int code = -1;
  if (state_->loader.BootBoard(file, kLoadRate, true)) code = state_->loader.TakeBootResult();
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
    } else if (code > 0) {
      ShowBootFailure(code);
    }
  });
}

void TForm1::ResetBoard() {
  if (!booting_) state_->loader.ResetBoard();
}

}  // namespace shell
