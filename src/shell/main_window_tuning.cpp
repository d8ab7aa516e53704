// The tuning rows: the spin buttons and CfreqEdit go to the tuning setters, which write the
// captions back through the TuningView side of the window.

#include <QLabel>

#include "edit_box.h"
#include "form_state.h"
#include "main_window.h"

namespace shell {

void TForm1::SetCfreqText(const std::string& text) {
  CfreqEdit->setText(QString::fromStdString(text));
}
void TForm1::SetLabel1(const std::string& text) {
  Label1->setText(QString::fromStdString(text));
}
void TForm1::SetLabel3(const std::string& text) {
  Label3->setText(QString::fromStdString(text));
}
void TForm1::SetLabel4(const std::string& text) {
  Label4->setText(QString::fromStdString(text));
}

void TForm1::FreqSpinUpClick() {
  Guarded([&] { state_->tuning.FreqSpinUpClick(); });
}
void TForm1::FreqSpinDownClick() {
  Guarded([&] { state_->tuning.FreqSpinDownClick(); });
}
void TForm1::WidthSpinUpClick() {
  Guarded([&] { state_->tuning.WidthSpinUpClick(); });
}
void TForm1::WidthSpinDownClick() {
  Guarded([&] { state_->tuning.WidthSpinDownClick(); });
}
void TForm1::GainspinUpClick() {
  Guarded([&] { state_->tuning.GainspinUpClick(); });
}
void TForm1::GainspinDownClick() {
  Guarded([&] { state_->tuning.GainspinDownClick(); });
}
void TForm1::IntervalSpinUpClick() {
  Guarded([&] { state_->tuning.IntervalSpinUpClick(); });
}
void TForm1::IntervalSpinDownClick() {
  Guarded([&] { state_->tuning.IntervalSpinDownClick(); });
}

void TForm1::CfreqEditKeyPress(QChar& key) {
  if (key != QChar(13)) return;
  key = QChar(0);  // Enter is consumed whatever the text
  const std::string text = CfreqEdit->text().toStdString();
  Guarded([&] { state_->tuning.CfreqEditEnter(text); });
}

}  // namespace shell
