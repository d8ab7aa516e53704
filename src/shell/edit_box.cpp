#include "edit_box.h"

#include <QFocusEvent>
#include <QKeyEvent>
#include <QStyle>
#include <QStyleOptionFrame>

#include "fit_label.h"

namespace shell {

namespace {

// The character a key press types: Enter is 13, Backspace 8, Escape 27, like a KeyPress
// event's character; 0 for keys that type nothing (arrows, function keys).
QChar TypedChar(const QKeyEvent& event) {
  switch (event.key()) {
    case Qt::Key_Return:
    case Qt::Key_Enter:
      return QChar(13);
    case Qt::Key_Backspace:
      return QChar(8);
    case Qt::Key_Escape:
      return QChar(27);
    case Qt::Key_Tab:
      return QChar(9);
    case Qt::Key_Delete:
      return QChar(0);  // X11 gives it the text DEL (127), but it types nothing
    default:
      break;
  }
  const QString text = event.text();
  return text.isEmpty() ? QChar(0) : text.front();
}

// [px] QLineEdit keeps this much free on each side of its text, inside the contents.
constexpr int kLineEditMargin = 2;
// [px] the text cursor after the last character.
constexpr int kCursorWidth = 1;

}  // namespace

EditBox::EditBox(QWidget* parent) : QLineEdit(parent), chosenFont_(font()) {
  connect(this, &QLineEdit::textChanged, this, &EditBox::FitText);
}

int EditBox::TextRoom() const {
  QStyleOptionFrame option;
  initStyleOption(&option);
  const QRect contents = style()->subElementRect(QStyle::SE_LineEditContents, &option, this);
  const QMargins margins = textMargins();
  return contents.width() - margins.left() - margins.right() - 2 * kLineEditMargin -
         kCursorWidth;
}

void EditBox::FitText() {
  const QFont shown = FontFitting(chosenFont_, text(), TextRoom());
  if (shown == font()) return;
  fitting_ = true;
  setFont(shown);
  fitting_ = false;
}

void EditBox::changeEvent(QEvent* event) {
  QLineEdit::changeEvent(event);
  if (event->type() == QEvent::FontChange && !fitting_) {
    chosenFont_ = font();
    FitText();
  }
}

void EditBox::resizeEvent(QResizeEvent* event) {
  QLineEdit::resizeEvent(event);
  FitText();
}

void EditBox::keyPressEvent(QKeyEvent* event) {
  QChar key = TypedChar(*event);
  if (keyPress_ && !key.isNull()) {
    keyPress_(key);
    if (key.isNull()) {
      event->accept();
      return;
    }
  }
  QLineEdit::keyPressEvent(event);
}

void EditBox::focusInEvent(QFocusEvent* event) {
  QLineEdit::focusInEvent(event);
  if (!autoSelect_) deselect();
}

}  // namespace shell
