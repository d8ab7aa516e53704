// "Setup": shows the port, boot mode and input gain in the Setup dialog and, on OK,
// applies them, writes them to the settings file and reopens a changed port.

#include <QCheckBox>
#include <QDialog>

#include "dialogs.h"
#include "form_state.h"
#include "main_window.h"
#include "settings_file.h"
#include "setup_dialog.h"

namespace shell {

namespace {

// The fourth character of the port name: '0' for an empty name, NUL for a shorter one.
char PortDigit(const std::string& portName) {
  if (portName.empty()) return '0';
  return portName.size() >= 4 ? portName[3] : '\0';
}

}  // namespace

void TForm1::Setup1Click() {
  // The loader works on the open port; a port change waits until the boot is over.
  if (booting_) return;
  Guarded([&] {
    FormState& s = *state_;
    const char oldDigit = PortDigit(s.link.PortName);
    SetupDlg->SelectPortDigit(oldDigit);
    SetupDlg->BootChkBox->setChecked(s.BootMode);
    SetupDlg->SetSetupGain(s.tuning.InputGain());
    if (ui_->ExecDialog(*SetupDlg) != QDialog::Accepted) return;

    if (const int n = SetupDlg->SelectedPort(); n != 0)
      s.link.SetPortName("COM" + std::to_string(n));
    s.BootMode = SetupDlg->BootChkBox->isChecked();
    s.tuning.SetInputGain(static_cast<std::uint8_t>(SetupDlg->SetupGain()));
    WriteSettingsFile(platform::PrepareSettingsFile(files_), s.link.PortName,
                      s.BootMode, s.tuning.InputGain());
    if (PortDigit(s.link.PortName) != oldDigit) {
      if (const auto error = s.link.Reopen()) ui_->ErrorBox(QString::fromStdString(*error));
    }
  });
}

}  // namespace shell
