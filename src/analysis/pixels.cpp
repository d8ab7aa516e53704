/*
 * Writes colours straight into scan lines as QRgb values, so the images must have 32 bits per
 * pixel. Lines go through SetPixel, which clips every pixel, while FillRect clips its bounds once.
 */
#include "pixels.h"

#include <algorithm>
#include <cstdlib>

namespace analysis {

void SetPixel(QImage& image, int x, int y, QRgb colour) {
  if (x < 0 || y < 0 || x >= image.width() || y >= image.height()) return;
  reinterpret_cast<QRgb*>(image.scanLine(y))[x] = colour;
}

void DrawLine(QImage& image, QPoint from, QPoint to, QRgb colour) {
  int x = from.x();
  int y = from.y();
  const int dx = std::abs(to.x() - x);
  const int dy = -std::abs(to.y() - y);
  const int sx = x < to.x() ? 1 : -1;
  const int sy = y < to.y() ? 1 : -1;
  // Integer error term: from (0, 0) to (4, 2) it starts at 4 - 2 = 2 and the loop sets (0, 0), (1,
  // 1), (2, 1) and (3, 2).
  int err = dx + dy;
  while (x != to.x() || y != to.y()) {
    SetPixel(image, x, y, colour);
    const int e2 = 2 * err;
    if (e2 >= dy) {
      err += dy;
      x += sx;
    }
    if (e2 <= dx) {
      err += dx;
      y += sy;
    }
  }
}

void DrawPolyline(QImage& image, std::span<const QPoint> points, QRgb colour) {
  for (std::size_t i = 1; i < points.size(); ++i) DrawLine(image, points[i - 1], points[i], colour);
}

void FillRect(QImage& image, int left, int top, int right, int bottom, QRgb colour) {
  left = std::max(left, 0);
  top = std::max(top, 0);
  right = std::min(right, image.width());
  bottom = std::min(bottom, image.height());
  for (int y = top; y < bottom; ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(image.scanLine(y));
    // The max turns a rectangle with right below left into an empty range.
    std::fill(row + std::max(left, 0), row + std::max(right, left), colour);
  }
}

}  // namespace analysis
