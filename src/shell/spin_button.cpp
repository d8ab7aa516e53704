#include "spin_button.h"

#include <QToolButton>

namespace shell {

namespace {

QToolButton* MakeArrow(QWidget* parent, Qt::ArrowType arrow, const char* name) {
  auto* button = new QToolButton(parent);
  button->setObjectName(QString::fromLatin1(name));
  button->setArrowType(arrow);
  button->setAutoRepeat(true);
  button->setAutoRepeatDelay(SpinButton::kRepeatDelay);
  button->setAutoRepeatInterval(SpinButton::kRepeatInterval);
  button->setFocusPolicy(Qt::NoFocus);
  return button;
}

}  // namespace

SpinButton::SpinButton(QWidget* parent)
    : QWidget(parent),
      up_(MakeArrow(this, Qt::UpArrow, "UpButton")),
      down_(MakeArrow(this, Qt::DownArrow, "DownButton")) {
  // An arrow acts when it goes down, and again at each repeat while held (a repeating
  // button emits pressed() at every repeat); releasing it adds nothing.
  connect(up_, &QToolButton::pressed, this, &SpinButton::UpClick);
  connect(down_, &QToolButton::pressed, this, &SpinButton::DownClick);
}

void SpinButton::resizeEvent(QResizeEvent*) {
  const int upper = height() / 2;
  up_->setGeometry(0, 0, width(), upper);
  down_->setGeometry(0, upper, width(), height() - upper);
}

}  // namespace shell
