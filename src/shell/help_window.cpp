#include "help_window.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QStringList>
#include <QTextBlock>
#include <QTextBrowser>
#include <QTextDocument>
#include <QUrl>
#include <QVBoxLayout>

#include "dialogs.h"
#include "window_placement.h"

namespace shell {

namespace {

constexpr int kWindowWidth = 640;   // [px]
constexpr int kWindowHeight = 560;  // [px]

bool DocumentHasAnchor(const QTextDocument& document, const QString& name) {
  for (QTextBlock block = document.begin(); block.isValid(); block = block.next()) {
    for (auto it = block.begin(); !it.atEnd(); ++it) {
      if (it.fragment().charFormat().anchorNames().contains(name)) return true;
    }
  }
  return false;
}

}  // namespace

#ifndef QM_VERSION
#error "QM_VERSION (the project's version) must be defined by the build"
#endif

QString AboutText(const QString& manualPath) {
  // Message boxes break lines at "\n"; a carriage return would show as nothing. The project
  // has no public address; the address given is the one of the manual, where help is.
  return QStringList{
      QStringLiteral("Quenmark. Version 1.1"),
      QStringLiteral("Dopplergrams of a DSP board's I/Q stream"),
      QStringLiteral("Manual: ") + QDir::toNativeSeparators(manualPath),
      QStringLiteral("Build " QM_VERSION),
      QStringLiteral("Licence: GPL-3.0-or-later"),
  }
      .join(QChar('\n'));
}

void ShowAbout(Ui& ui, const QString& manualPath) {
  ui.InfoBox(AboutText(manualPath));
}

QString ManualPath(const QString& appDir, const QString& helpFile) {
  return QDir(appDir).filePath(QFileInfo(helpFile).completeBaseName() + ".html");
}

QString ManualDir(const platform::ProgramFiles& files) {
  const QString name = QFileInfo(ManualPath(QString(), QLatin1String(kHelpFile))).fileName();
  return QString::fromStdString(platform::DirHolding(files, name.toStdString()));
}

bool ManualHasTopic(const QString& manualPath, const QString& topic) {
  QFile file(manualPath);
  if (!file.open(QIODevice::ReadOnly)) return false;
  QTextDocument document;
  document.setHtml(QString::fromUtf8(file.readAll()));
  return DocumentHasAnchor(document, topic);
}

HelpWindow::HelpWindow(QWidget* parent) : QDialog(parent), browser_(new QTextBrowser(this)) {
  setWindowTitle(tr("Quenmark Help"));
  setModal(false);
  // A help window of its own, with the usual title-bar buttons, not a dialog frame.
  setWindowFlags(Qt::Window);
  browser_->setOpenLinks(true);
  browser_->setOpenExternalLinks(true);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(browser_);
  resize(kWindowWidth, kWindowHeight);
}

bool HelpWindow::ShowTopic(const QString& manualPath, const QString& topic) {
  if (!QFileInfo(manualPath).isFile() || !ManualHasTopic(manualPath, topic)) return false;
  QUrl url = QUrl::fromLocalFile(QFileInfo(manualPath).absoluteFilePath());
  url.setFragment(topic);
  // Centred when first opened; after that it stays where the user put it.
  if (!placed_) CentreOnScreen(*this);
  placed_ = true;
  show();
  browser_->setSource(url);
  browser_->scrollToAnchor(topic);
  raise();
  activateWindow();
  return true;
}

HelpWindow& OwnHelpWindow(QWidget& owner) {
  auto* window = owner.findChild<HelpWindow*>(QString(), Qt::FindDirectChildrenOnly);
  return window != nullptr ? *window : *new HelpWindow(&owner);
}

void ShowHelp(HelpWindow& window, Ui& ui, const QString& appDir, const QString& helpFile) {
  if (!window.ShowTopic(ManualPath(appDir, helpFile), QStringLiteral("contents")))
    ui.ErrorBox(QStringLiteral("There is no Help available"));
}

}  // namespace shell
