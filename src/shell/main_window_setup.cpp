// "Setup": the dialog shows the instrument's port, boot mode and input gain; OK hands the
// choices to the instrument, which applies them, writes tirnak.ini and reopens a changed port.
// The port's device can be picked among those found; OK writes it into [ports].

#include <QCheckBox>
#include <QDialog>
#include <array>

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
  std::array<std::string, 4> mappings;
  for (int n = 1; n <= 4; ++n) mappings[static_cast<std::size_t>(n - 1)] = receiver_->PortMapping(n);
  SetupDlg->SetMappings(mappings);
  SetupDlg->SetPortChoices(portChoices_ ? portChoices_() : SerialAndSimulatedChoices());
  if (ui_->ExecDialog(*SetupDlg) != QDialog::Accepted) return;
  if (const auto device = SetupDlg->ChosenDevice()) {
    receiver_->ApplySetup(SetupDlg->SelectedPort(), SetupDlg->BootChkBox->isChecked(),
                          SetupDlg->SetupGain(), *device);
  } else {
    receiver_->ApplySetup(SetupDlg->SelectedPort(), SetupDlg->BootChkBox->isChecked(),
                          SetupDlg->SetupGain());
  }
}

}  // namespace shell
