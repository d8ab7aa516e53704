#include "log_button.h"

#include <QAbstractButton>
#include <QString>

#include "dialogs.h"
#include "log_file.h"

namespace shell {

namespace {

void ShowError(Ui& ui, const std::optional<std::string>& error) {
  if (error) ui.ErrorBox(QString::fromStdString(*error));
}

}  // namespace

void LogBtnClick(Ui& ui, dsplink::LogFile& log, QAbstractButton& logBtn) {
  if (log.Logging()) {
    logBtn.setText(QString::fromLatin1(kLogOffCaption));
    ShowError(ui, log.Close());
    return;
  }
  // A save dialog: the log is usually a new file, and an old one is replaced without asking.
  const QString path = ui.GetSaveFileName(QStringLiteral("Open Log File"),
                                          QStringLiteral("logs (*.log)"), QStringLiteral("log"));
  if (path.isEmpty()) return;
  if (const auto error = log.Create(path.toStdString())) {
    ui.ErrorBox(QString::fromStdString(*error));
    return;
  }
  logBtn.setText(QString::fromLatin1(kLogOnCaption));
}

void CheckLogWrite(Ui& ui, dsplink::LogFile& log, QAbstractButton& logBtn) {
  const auto error = log.TakeError();
  if (!error) return;
  logBtn.setText(QString::fromLatin1(kLogOffCaption));
  ui.ErrorBox(QString::fromStdString(*error));
}

}  // namespace shell
