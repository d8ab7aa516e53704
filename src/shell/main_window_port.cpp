// The port through a hang-up: told once in a box, reopened by itself every few ticks, and
// the board given the current tuning once it is back.

#include "dialogs.h"
#include "form_state.h"
#include "main_window.h"

namespace shell {

void TForm1::WatchPort() {
  FormState& s = *state_;
  if (const auto message = s.keeper.TakeHangUp()) ui_->ErrorBox(QString::fromStdString(*message));
  if (s.keeper.Tick()) SendTuning();
}

void TForm1::SendTuning() {
  FormState& s = *state_;
  // Sending the scan width also resets the sample interval: the user's is kept.
  const std::uint16_t interval = s.tuning.SampleInterval();
  s.tuning.SetCentreFreq(s.tuning.CentreFreq());
  s.tuning.SetScanWidth(s.tuning.ScanWidthCode());
  s.tuning.SetSampleInterval(interval);
  s.tuning.SetInputGain(s.tuning.InputGain());
}

}  // namespace shell
