// "Setup": the dialog shows the instrument's port, boot mode and input gain; OK hands the
// choices to the instrument, which applies them, writes tirnak.ini and reopens a changed port.

#include <QCheckBox>
#include <QDialog>

#include "dialogs.h"
#include "main_window.h"
#include "port_names.h"
#include "setup_dialog.h"

namespace shell {

void TForm1::Setup1Click() {
  // The loader works on the open port; a port change waits until the boot is over.
  if (receiver_->Booting()) return;
  const instrument::SetupValues now = receiver_->Setup();
  SetupDlg->SelectPortDigit(platform::PortDigit(now.portName));
  SetupDlg->BootChkBox->setChecked(now.bootMode);
  SetupDlg->SetSetupGain(static_cast<std::int16_t>(now.inputGain));
  if (ui_->ExecDialog(*SetupDlg) != QDialog::Accepted) return;
  receiver_->ApplySetup(SetupDlg->SelectedPort(), SetupDlg->BootChkBox->isChecked(),
                        SetupDlg->SetupGain());
}

}  // namespace shell
