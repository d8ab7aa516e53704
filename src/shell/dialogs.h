#pragma once
// Everything the window shows modally or sounds goes through Ui, so that tests can answer
// message boxes, file dialogs and the Setup dialog without opening a window that waits.

#include <QString>

class QDialog;
class QWidget;

namespace shell {

class Ui {
 public:
  virtual ~Ui() = default;

  // Modal box with the error icon and one OK button.
  virtual void ErrorBox(const QString& text) = 0;
  // Modal box with the information icon and one OK button.
  virtual void InfoBox(const QString& text) = 0;
  // The platform's default beep (MessageBeep(0)).
  virtual void Beep() = 0;

  // File dialogs; an empty result means the user cancelled. defaultSuffix (without the
  // dot) is added to a typed name that has none; empty adds nothing.
  virtual QString GetOpenFileName(const QString& title, const QString& filter,
                                  const QString& defaultSuffix) = 0;
  virtual QString GetSaveFileName(const QString& title, const QString& filter,
                                  const QString& defaultSuffix) = 0;

  // Shows dialog modally and returns its result (QDialog::Accepted or Rejected).
  virtual int ExecDialog(QDialog& dialog) = 0;
};

// The real thing: QMessageBox, QApplication::beep(), QFileDialog, QDialog::exec().
class QtUi final : public Ui {
 public:
  explicit QtUi(QWidget* parent = nullptr) : parent_(parent) {}
  // The window the boxes are modal to.
  void SetParent(QWidget* parent) { parent_ = parent; }

  void ErrorBox(const QString& text) override;
  void InfoBox(const QString& text) override;
  void Beep() override;
  QString GetOpenFileName(const QString& title, const QString& filter,
                          const QString& defaultSuffix) override;
  QString GetSaveFileName(const QString& title, const QString& filter,
                          const QString& defaultSuffix) override;
  int ExecDialog(QDialog& dialog) override;

 private:
  QWidget* parent_;
};

}  // namespace shell
