#pragma once
// A picture shown at its pixel size, with a cross-hair cursor and mouse events in picture
// coordinates ((0, 0) at its top-left corner). The picture belongs to whoever draws it; the
// box shows it and is told to update() after each change.

#include <QImage>
#include <QWidget>

namespace shell {

class PictureBox : public QWidget {
  Q_OBJECT
 public:
  PictureBox(const QImage& picture, int width, int height, QWidget* parent = nullptr);

  const QImage& Picture() const { return picture_; }

 signals:
  void MouseMove(Qt::KeyboardModifiers shift, int x, int y);
  void MouseDown(Qt::MouseButton button, Qt::KeyboardModifiers shift, int x, int y);

 protected:
  void paintEvent(QPaintEvent* event) override;
  void mouseMoveEvent(QMouseEvent* event) override;
  void mousePressEvent(QMouseEvent* event) override;

 private:
  const QImage& picture_;
};

}  // namespace shell
