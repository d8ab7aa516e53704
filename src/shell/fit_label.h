#pragma once
// A label that always shows its whole text: a text wider than the label is drawn in a
// smaller size of the label's font, so that a long readout ("-9990.00 dB", a centre above
// 10000 Hz) is never clipped. Texts that fit are drawn as any label draws them.

#include <QFont>
#include <QLabel>

namespace shell {

// The largest pixel size, at most that of `font`, in which `text` is at most `width` px
// wide (never below 1 px).
QFont FontFitting(const QFont& font, const QString& text, int width);

class FitLabel : public QLabel {
  Q_OBJECT
 public:
  explicit FitLabel(const QString& text, QWidget* parent = nullptr) : QLabel(text, parent) {}
  // The font the text is drawn in now.
  QFont ShownFont() const;

 protected:
  void paintEvent(QPaintEvent* event) override;
};

}  // namespace shell
