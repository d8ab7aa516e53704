#pragma once
// The window's Ui for tests (shell and cli): records every box and beep, answers file
// dialogs with prepared names and modal dialogs with a callback, and never opens anything.

#include <QDialog>
#include <QString>
#include <QStringList>
#include <functional>

#include "dialogs.h"

namespace shell::testing {

class RecordingUi final : public Ui {
 public:
  QStringList errors;  // texts of the error boxes, in order
  QStringList infos;   // texts of the information boxes
  int beeps = 0;
  QString openFileName;  // what the next open dialog returns ("" = cancelled)
  QString saveFileName;  // what the next save dialog returns
  QStringList fileDialogTitles;
  // Called instead of running a modal dialog; returns its result. Default: Rejected.
  std::function<int(QDialog&)> onDialog;

  // Called while an error box would be open (a user who leaves it open for a while).
  std::function<void(const QString&)> onError;

  void ErrorBox(const QString& text) override {
    errors << text;
    if (onError) onError(text);
  }
  void InfoBox(const QString& text) override { infos << text; }
  void Beep() override { ++beeps; }
  QString GetOpenFileName(const QString& title, const QString&, const QString&) override {
    fileDialogTitles << title;
    return openFileName;
  }
  QString GetSaveFileName(const QString& title, const QString&, const QString&) override {
    fileDialogTitles << title;
    return saveFileName;
  }
  int ExecDialog(QDialog& dialog) override {
    return onDialog ? onDialog(dialog) : int(QDialog::Rejected);
  }
};

}  // namespace shell::testing
