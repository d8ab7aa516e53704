#pragma once
// The few pixel operations of the two pictures, with the platform's rules: a line does not
// draw its end point, and a polyline is a chain of such lines. Points outside are clipped.

#include <QImage>
#include <QPoint>
#include <span>

namespace analysis {

void SetPixel(QImage& image, int x, int y, QRgb colour);
// Bresenham from (x0, y0) towards (x1, y1), the end point excluded.
void DrawLine(QImage& image, QPoint from, QPoint to, QRgb colour);
void DrawPolyline(QImage& image, std::span<const QPoint> points, QRgb colour);
// Fills the rectangle [left, right) × [top, bottom), clipped to the picture.
void FillRect(QImage& image, int left, int top, int right, int bottom, QRgb colour);

}  // namespace analysis
