#include "log_button.h"

#include <QString>

#include "dialogs.h"
#include "receiver.h"

namespace shell {

namespace {

void ShowError(Ui& ui, const std::optional<std::string>& error) {
  if (error) ui.ErrorBox(QString::fromStdString(*error));
}

}  // namespace

void LogBtnClick(Ui& ui, instrument::Receiver& receiver) {
  if (receiver.Logging()) {
    ShowError(ui, receiver.StopLog());
    return;
  }
  // A save dialog: the log is usually a new file, and an old one is replaced without asking.
  const QString path = ui.GetSaveFileName(QStringLiteral("Open Log File"),
                                          QStringLiteral("logs (*.log)"), QStringLiteral("log"));
  if (path.isEmpty()) return;
  ShowError(ui, receiver.StartLog(path.toStdString()));
}

}  // namespace shell
