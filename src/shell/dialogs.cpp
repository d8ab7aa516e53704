/*
 * Puts the Ui interface onto Qt's modal dialogs. The two message boxes share ShowBox and the two
 * file dialogs share RunFileDialog, so each pair differs in icon or accept mode alone. Modal calls
 * return when the user has answered, while other events of the program go on being handled.
 */
#include "dialogs.h"

#include <QApplication>
#include <QDialog>
#include <QFileDialog>
#include <QMessageBox>

namespace shell {

namespace {

void ShowBox(QWidget* parent, QMessageBox::Icon icon, const QString& text) {
  QMessageBox box(icon, QApplication::applicationName(), text, QMessageBox::Ok, parent);
  box.setDefaultButton(QMessageBox::Ok);
  box.exec();
}

QString RunFileDialog(QWidget* parent, QFileDialog::AcceptMode mode, const QString& title,
                      const QString& filter, const QString& defaultSuffix) {
  // The empty directory argument makes the dialog start in the current directory.
  QFileDialog dialog(parent, title, QString(), filter);
  dialog.setAcceptMode(mode);
  // Opening demands a file that exists; saving must also accept a name that is not there yet.
  dialog.setFileMode(mode == QFileDialog::AcceptOpen ? QFileDialog::ExistingFile
                                                     : QFileDialog::AnyFile);
  // Saving onto an existing file replaces it without a question.
  dialog.setOption(QFileDialog::DontConfirmOverwrite, true);
  dialog.setDefaultSuffix(defaultSuffix);
  // Cancelling gives an empty string, which callers can test with isEmpty().
  if (dialog.exec() != QDialog::Accepted || dialog.selectedFiles().isEmpty()) return {};
  return dialog.selectedFiles().front();
}

}  // namespace

void QtUi::ErrorBox(const QString& text) {
  // parent_ is read at each call, so a later SetParent applies to the next box.
  ShowBox(parent_, QMessageBox::Critical, text);
}

void QtUi::InfoBox(const QString& text) {
  ShowBox(parent_, QMessageBox::Information, text);
}

void QtUi::Beep() {
  QApplication::beep();
}

QString QtUi::GetOpenFileName(const QString& title, const QString& filter,
                              const QString& defaultSuffix) {
  return RunFileDialog(parent_, QFileDialog::AcceptOpen, title, filter, defaultSuffix);
}

QString QtUi::GetSaveFileName(const QString& title, const QString& filter,
                              const QString& defaultSuffix) {
  return RunFileDialog(parent_, QFileDialog::AcceptSave, title, filter, defaultSuffix);
}

int QtUi::ExecDialog(QDialog& dialog) {
  return dialog.exec();
}

}  // namespace shell
