/*
 * Shrinks a font one pixel at a time until a text fits a given width, and paints labels in the
 * result.
 */
#include "fit_label.h"

#include <QFontMetrics>
#include <QPainter>
#include <QStyle>

namespace shell {

QFont FontFitting(const QFont& font, const QString& text, int width) {
  QFont fitted = font;
  // The size must be set in pixels: pixelSize() is -1 for a font sized in points, which then comes
  // back unchanged.
  int size = font.pixelSize();
  while (size > 1 && QFontMetrics(fitted).horizontalAdvance(text) > width) {
    fitted.setPixelSize(--size);
  }
  return fitted;
}

QFont FitLabel::ShownFont() const {
  return FontFitting(font(), text(), contentsRect().width());
}

void FitLabel::paintEvent(QPaintEvent* event) {
  const QFont shown = ShownFont();
  if (shown.pixelSize() == font().pixelSize()) {
    QLabel::paintEvent(event);
    return;
  }
  QPainter painter(this);
  painter.setFont(shown);
  style()->drawItemText(&painter, contentsRect(), static_cast<int>(alignment()), palette(),
                        isEnabled(), text(), foregroundRole());
}

}  // namespace shell
