#pragma once
// The program's help: its manual, an HTML file beside the program, shown in a window of its
// own that stays open beside the main window. The help file name the program was given
// ("tirnak.hlp") names the manual: the same base name with ".html".

#include <QDialog>
#include <QString>

#include "program_files.h"

class QTextBrowser;

namespace shell {

class Ui;

// The help file the program is given; the manual beside the program stands for it.
inline constexpr char kHelpFile[] = "tirnak.hlp";

// The manual that stands for helpFile: appDir + base name of helpFile + ".html".
QString ManualPath(const QString& appDir, const QString& helpFile);
// The directory that holds the manual for kHelpFile: the program's, or the installed data's.
QString ManualDir(const platform::ProgramFiles& files);

// True when the manual's HTML holds an anchor named topic (<a name=...> or id=...).
bool ManualHasTopic(const QString& manualPath, const QString& topic);

class HelpWindow : public QDialog {
  Q_OBJECT

 public:
  explicit HelpWindow(QWidget* parent = nullptr);

  // Loads the manual and scrolls to topic. False, and nothing shown, when the file or the
  // topic cannot be found.
  bool ShowTopic(const QString& manualPath, const QString& topic);

  QTextBrowser& Browser() { return *browser_; }

 private:
  QTextBrowser* browser_;
  bool placed_ = false;  // centred on its first showing
};

// The help window of owner, made on first use and kept for the next Help.
HelpWindow& OwnHelpWindow(QWidget& owner);

// The five lines of the About box, one per line; the third names the manual.
QString AboutText(const QString& manualPath);
// The About command: the information box with AboutText.
void ShowAbout(Ui& ui, const QString& manualPath);

// The Help command: opens window on the topic "contents" of the manual for helpFile, or
// shows "There is no Help available" when there is none.
void ShowHelp(HelpWindow& window, Ui& ui, const QString& appDir, const QString& helpFile);

}  // namespace shell
