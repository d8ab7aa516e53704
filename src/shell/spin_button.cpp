#include "spin_button.h"

#include <QCoreApplication>
#include <QEvent>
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
  // While an arrow is held the whole program's events are watched: the release that ends
  // the hold may never reach the button (a modal box took the mouse).
  // released() is no sign of the end: a repeating button emits it before each repeat too.
  // The hold ends at the mouse release the filter sees, wherever it goes.
  connect(up_, &QToolButton::pressed, this, &SpinButton::HoldStarted);
  connect(down_, &QToolButton::pressed, this, &SpinButton::HoldStarted);
}

void SpinButton::HoldStarted() {
  // pressed() comes again at every repeat; one filter is enough.
  QCoreApplication::instance()->removeEventFilter(this);
  QCoreApplication::instance()->installEventFilter(this);
}

void SpinButton::StopWatching() { QCoreApplication::instance()->removeEventFilter(this); }

void SpinButton::EndHold() {
  StopWatching();
  // A button no longer down stops repeating.
  if (up_->isDown()) up_->setDown(false);
  if (down_->isDown()) down_->setDown(false);
}

bool SpinButton::eventFilter(QObject* watched, QEvent* event) {
  switch (event->type()) {
    case QEvent::MouseButtonRelease:
      // The arrow's own release takes the ordinary way: the button comes up and its repeat
      // timer stops.
      if (watched == up_ || watched == down_)
        StopWatching();
      else
        EndHold();
      break;
    case QEvent::WindowBlocked:
    case QEvent::WindowDeactivate:
    case QEvent::ApplicationDeactivate:
    case QEvent::FocusIn:
    case QEvent::FocusOut:
      EndHold();
      break;
    default:
      break;
  }
  return QWidget::eventFilter(watched, event);
}

void SpinButton::resizeEvent(QResizeEvent*) {
  const int upper = height() / 2;
  up_->setGeometry(0, 0, width(), upper);
  down_->setGeometry(0, upper, width(), height() - upper);
}

}  // namespace shell
