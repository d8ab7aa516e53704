#pragma once
// The font of the dopplergram picture: its hour labels, the title strip and the measure of the
// comment that goes into the title. Needs a QGuiApplication.

#include <QFont>

namespace analysis {

// DejaVu Sans, 11 pixels, drawn without anti-aliasing so the picture stays black on white.
QFont PictureFont();

}  // namespace analysis
