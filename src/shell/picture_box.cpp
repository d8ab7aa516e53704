#include "picture_box.h"

#include <QMouseEvent>
#include <QPainter>

namespace shell {

PictureBox::PictureBox(const QImage& picture, int width, int height, QWidget* parent)
    : QWidget(parent), picture_(picture) {
  setFixedSize(width, height);
  setCursor(Qt::CrossCursor);
  setMouseTracking(true);
}

void PictureBox::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  // A loaded picture may be smaller than the box; the rest shows the window's colour.
  painter.fillRect(rect(), palette().window());
  painter.drawImage(0, 0, picture_);
}

void PictureBox::mouseMoveEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  emit MouseMove(event->modifiers(), p.x(), p.y());
}

void PictureBox::mousePressEvent(QMouseEvent* event) {
  const QPoint p = event->position().toPoint();
  emit MouseDown(event->button(), event->modifiers(), p.x(), p.y());
}

}  // namespace shell
