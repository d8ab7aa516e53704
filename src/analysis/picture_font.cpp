/*
 * Builds a fresh font on each call, sized in pixels, not points.
 */
#include "picture_font.h"

namespace analysis {

QFont PictureFont() {
  QFont font(QStringLiteral("DejaVu Sans"));
  font.setPixelSize(11);
  font.setStyleStrategy(QFont::NoAntialias);
  return font;
}

}  // namespace analysis
