// The file, clipboard, log, help and About commands of the window: each hands the window's
// state to the feature that does the work, and shows what changed.

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDateTime>
#include <QPushButton>

#include "clipboard.h"
#include "dopplergram.h"
#include "dopplergram_files.h"
#include "edit_box.h"
#include "help_window.h"
#include "log_button.h"
#include "main_window.h"
#include "picture_box.h"
#include "tuning.h"

namespace shell {

void TForm1::Open1Click() {
  Guarded([&] {
    // An empty result skips the whole branch, so the instrument keeps its picture and Image1 is
    // not repainted.
    if (auto picture = OpenDopplergram(*ui_, receiver_->DopplergramPicture().format(),
                                       [this](bool paused) { SetPaused(paused); })) {
      receiver_->LoadDopplergram(std::move(*picture));
      Image1->update();
    }
  });
}

void TForm1::Save1Click() {
  Guarded([&] {
    // Built only when SaveDopplergram calls it, so the clock, centre frequency, sample rate and
    // Edit1 comment are those of that moment, not of the menu click.
    const auto titleLine = [this] {
      return TitleLine(QDateTime::currentDateTime(), CfreqEdit->text(), receiver_->Tuning().SampleRate(),
                       Edit1->text());
    };
    if (SaveDopplergram(*ui_, receiver_->DopplergramPicture(), titleLine,
                        [this](const QImage& titled) { receiver_->ReplaceDopplergramPicture(titled); }))
      Image1->update();
  });
}

void TForm1::Edit1KeyPress(QChar& key) {
  CommentKeyPress(*ui_, Edit1->text(), key);
}

void TForm1::File1Click() {
  Reboot1->setEnabled(receiver_->BootMode());
}

// The answer holds only for this moment, as the clipboard can change afterwards; Paste1Click
// therefore still checks the result of the paste.
void TForm1::MEditClick() {
  Paste1->setEnabled(ClipboardHasPicture(*QApplication::clipboard()));
}

void TForm1::Copy1Click() {
  CopyPicture(receiver_->DopplergramPicture(), *QApplication::clipboard());
}

void TForm1::Paste1Click() {
  // A copy to work on: QImage detaches when written to, so the instrument's picture stays
  // untouched until the paste has succeeded and the copy is handed back.
  QImage picture = receiver_->DopplergramPicture();
  if (PasteDopplergram(*QApplication::clipboard(), picture)) {
    receiver_->ReplaceDopplergramPicture(std::move(picture));
    Image1->update();
  }
}

void TForm1::LogBtnClick() {
  // The shell:: is needed, since the bare name would find this member, which takes no arguments.
  shell::LogBtnClick(*ui_, *receiver_);
}

void TForm1::Help1Click() {
  ShowHelp(OwnHelpWindow(*this), *ui_, ManualDir(files_), kHelpFile);
}

void TForm1::About1Click() {
  ShowAbout(*ui_, ManualPath(ManualDir(files_), kHelpFile));
}

}  // namespace shell
