#pragma once
// A pair of arrow buttons stacked one above the other. Holding an arrow repeats its click:
// the first repeat after 400 ms, the next ones every 100 ms, only while the arrow is held
// down inside its button: a modal box, a deactivated window, a focus change or a release
// anywhere ends the hold.

#include <QWidget>

class QToolButton;

namespace shell {

class SpinButton : public QWidget {
  Q_OBJECT
 public:
  static constexpr int kRepeatDelay = 400;     // [ms]
  static constexpr int kRepeatInterval = 100;  // [ms]

  explicit SpinButton(QWidget* parent = nullptr);
  QToolButton* UpButton() const { return up_; }
  QToolButton* DownButton() const { return down_; }

 signals:
  void UpClick();
  void DownClick();

 protected:
  void resizeEvent(QResizeEvent* event) override;
  bool eventFilter(QObject* watched, QEvent* event) override;

 private:
  void HoldStarted();
  void EndHold();
  void StopWatching();

  QToolButton* up_;
  QToolButton* down_;
};

}  // namespace shell
