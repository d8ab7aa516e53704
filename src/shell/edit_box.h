#pragma once
// A one-line edit box that hands each typed character to a key-press handler first, as the
// window's KeyPress events expect: the handler may swallow the key by setting it to 0. Its
// whole text is always in view: a text wider than the box is shown in a smaller size of the
// box's font.

#include <QLineEdit>
#include <functional>

namespace shell {

class EditBox : public QLineEdit {
  Q_OBJECT
 public:
  using KeyPressHandler = std::function<void(QChar& key)>;

  explicit EditBox(QWidget* parent = nullptr);
  void SetKeyPress(KeyPressHandler handler) { keyPress_ = std::move(handler); }
  // Whether entering the box by the keyboard selects all of its text (Qt's habit).
  void SetAutoSelect(bool on) { autoSelect_ = on; }
  // [px] the width the text is shown in.
  int TextRoom() const;

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;
  void changeEvent(QEvent* event) override;
  void resizeEvent(QResizeEvent* event) override;

 private:
  void FitText();

  KeyPressHandler keyPress_;
  bool autoSelect_ = true;
  QFont chosenFont_;     // the font set on the box; the shown one may be smaller
  bool fitting_ = false;  // the font change is the fit's own
};

}  // namespace shell
