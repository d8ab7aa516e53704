#pragma once
// A one-line edit box that hands each typed character to a key-press handler first, as the
// window's KeyPress events expect: the handler may swallow the key by setting it to 0.

#include <QLineEdit>
#include <functional>

namespace shell {

class EditBox : public QLineEdit {
  Q_OBJECT
 public:
  using KeyPressHandler = std::function<void(QChar& key)>;

  explicit EditBox(QWidget* parent = nullptr) : QLineEdit(parent) {}
  void SetKeyPress(KeyPressHandler handler) { keyPress_ = std::move(handler); }
  // Whether entering the box by the keyboard selects all of its text (Qt's habit).
  void SetAutoSelect(bool on) { autoSelect_ = on; }

 protected:
  void keyPressEvent(QKeyEvent* event) override;
  void focusInEvent(QFocusEvent* event) override;

 private:
  KeyPressHandler keyPress_;
  bool autoSelect_ = true;
};

}  // namespace shell
