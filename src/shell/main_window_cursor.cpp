// The Cursor box over the pictures, click-to-centre, the peak's Centre button and Clear.

#include <QGroupBox>
#include <QLabel>

#include "cursor.h"
#include "form_state.h"
#include "main_window.h"
#include "picture_box.h"

namespace shell {

// An invisible readout hides the box and leaves both labels alone. A visible one renews the
// frequency, but the level only when LevelText holds a value; otherwise Label7 keeps its earlier
// text.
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
  Guarded([&] {
    const controls::Tuning& t = state_->tuning;
    ShowCursor(analysis::Image2MouseMove(x, y, t.CentreFreq(), t.SampleRate(), t.DisplayGain()));
  });
}

// The picture itself goes in as well as the position, unlike the readout for Image2.
void TForm1::Image1MouseMove(Qt::KeyboardModifiers, int x, int y) {
  Guarded([&] {
    const controls::Tuning& t = state_->tuning;
    ShowCursor(analysis::Image1MouseMove(state_->doppler.Image1, x, y, t.CentreFreq(),
                                         t.SampleRate(), t.DisplayGain()));
  });
}

void TForm1::FormMouseMove(QObject*, Qt::KeyboardModifiers, int, int) {
  CursorBox->hide();
}

void TForm1::Image2MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
  (void)y;
  Guarded([&] {
    controls::Tuning& t = state_->tuning;
    t.SetCentreFreq(analysis::Image2ClickFreq(x, t.CentreFreq(), t.SampleRate()));
  });
}

// Frequency runs down this picture, so only y counts here, as only x does in Image2. A click that
// gives no frequency leaves the tuning as it was.
void TForm1::Image1MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int x, int y) {
  (void)x;
  Guarded([&] {
    controls::Tuning& t = state_->tuning;
    if (const auto f = analysis::Image1ClickFreq(y, t.CentreFreq(), t.SampleRate()))
      t.SetCentreFreq(*f);
  });
}

// Uses the number held by the trace, so nothing is parsed back from a label.
void TForm1::PkFreqBtnClick() {
  Guarded([&] { state_->tuning.SetCentreFreq(state_->trace.PeakFreq); });
}

void TForm1::ClearBtnClick() {
  Guarded([&] {
    state_->doppler.ClearBtnClick();
    Image1->update();
  });
}

}  // namespace shell
