// The tuning rows, the pictures' clicks and cursor, the peak's Centre button and Clear: each
// a call into the instrument, whose readouts come back through ReadoutChanged.

#include <QGroupBox>
#include <QLabel>

#include "edit_box.h"
#include "main_window.h"

namespace shell {

// The spin handlers pass on only a direction; the step size and any limit are left to the
// receiver.
void TForm1::FreqSpinUpClick() {
  receiver_->StepFreqUp();
}
void TForm1::FreqSpinDownClick() {
  receiver_->StepFreqDown();
}
void TForm1::WidthSpinUpClick() {
  receiver_->WidenScan();
}
void TForm1::WidthSpinDownClick() {
  receiver_->NarrowScan();
}
void TForm1::GainspinUpClick() {
  receiver_->RaiseDisplayGain();
}
void TForm1::GainspinDownClick() {
  receiver_->LowerDisplayGain();
}
void TForm1::IntervalSpinUpClick() {
  receiver_->LengthenInterval();
}
void TForm1::IntervalSpinDownClick() {
  receiver_->ShortenInterval();
}

// Keys other than Enter pass through untouched. Enter is cleared through the reference before the
// receiver gets the text, so the key is gone even if that call throws.
void TForm1::CfreqEditKeyPress(QChar& key) {
  if (key != QChar(13)) return;
  key = QChar(0);  // Enter is consumed whatever the text
  receiver_->EnterCentreFreq(CfreqEdit->text().toStdString());
}

// Both pictures' moves end here. When LevelText is empty, Label7 keeps the text of an earlier
// readout while Label8 is renewed.
void TForm1::ShowCursor(const analysis::CursorReadout& readout) {
  if (!readout.Visible) {
    CursorBox->hide();
    return;
  }
  CursorBox->show();
  Label8->setText(QString::fromStdString(readout.FreqText));
  if (readout.LevelText) Label7->setText(QString::fromStdString(*readout.LevelText));
}

void TForm1::Image2MouseMove(Qt::KeyboardModifiers, int x, int y) {
  ShowCursor(receiver_->SpectrumCursor(x, y));
}

void TForm1::Image1MouseMove(Qt::KeyboardModifiers, int x, int y) {
  ShowCursor(receiver_->DopplergramCursor(x, y));
}

void TForm1::FormMouseMove(QObject*, Qt::KeyboardModifiers, int, int) {
  CursorBox->hide();
}

void TForm1::Image2MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int x, int) {
  receiver_->TuneToSpectrumX(x);
}

// Only y matters here and only x in Image2, because the frequency axis runs down one picture and
// along the other.
void TForm1::Image1MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int, int y) {
  receiver_->TuneToDopplergramY(y);
}

void TForm1::PkFreqBtnClick() {
  receiver_->TuneToPeak();
}

// No repaint is asked for here, nor any label set.
void TForm1::ClearBtnClick() {
  receiver_->Clear();
}

}  // namespace shell
