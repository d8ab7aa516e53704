// The window's File, Edit, LogBtn, comment, Help and About commands, driven offscreen.
#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFontMetrics>
#include <QMenu>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTextBrowser>

#include <QScreen>

#include "dopplergram_files.h"
#include "file_size_limit.h"
#include "help_window.h"
#include "picture_box.h"
#include "picture_font.h"
#include "window_fixture.h"

namespace shell::testing {
namespace {

// Both red and blue change from one column to the next, so a shifted picture cannot pass for the
// original. Pixel (299, 99) is (215, 99, 72): 5 * 299 = 1495 leaves 215, and 299 ^ 99 = 328 leaves
// 72 after division by 256.
QImage Pattern(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb((5 * x) % 256, y, (x ^ y) % 256));
  return image;
}

// Brings both sides of a comparison to one format, because QImages of different formats are
// unequal even when their colours agree.
QImage Rgb32(const QImage& image) {
  return image.convertToFormat(QImage::Format_RGB32);
}

// QRect's bottom() and right() are the last row and column inside it, hence the <= in both loops.
// A fromX beyond the right edge checks no pixel and returns true, so a caller has to keep it
// inside the strip.
bool StripIsWhiteFrom(const QImage& image, int fromX) {
  for (int y = kTitleStrip.top(); y <= kTitleStrip.bottom(); ++y)
    for (int x = fromX; x <= kTitleStrip.right(); ++x)
      if (image.pixel(x, y) != qRgb(255, 255, 255)) return false;
  return true;
}

class FilesWindowTest : public WindowTest {
 protected:
  // AppDir() ends with a slash, so the name is appended directly.
  QString Path(const char* name) const { return AppDir() + QLatin1String(name); }
  // Refers to the live picture; a test that needs the state before a command copies it into a
  // QImage of its own.
  const QImage& Picture() { return State().DopplergramPicture(); }
};

TEST_F(FilesWindowTest, SaveWritesTheTitleAndOpenGivesTheSamePixelsBack) {
  TForm1& form = Start();
  ui_.errors.clear();  // no port: start-up said so
  State().ReplaceDopplergramPicture(Pattern(kPictureWidth, kPictureHeight));
  const QImage before = Picture();
  // Typed without Enter: the title shows the text as it stands.
  form.CfreqEdit->setText(QStringLiteral("1234.5"));
  form.Edit1->setText(QStringLiteral("Meteor scatter"));

  ui_.saveFileName = Path("gram");
  // Triggers the menu's action, so the connection from the action to its handler is tested as
  // well.
  form.Save1->trigger();
  EXPECT_EQ(ui_.fileDialogTitles, QStringList{QStringLiteral("Save Dopplergram")});
  // Saving does not pause the picture, whereas opening does.
  EXPECT_FALSE(form.Paused());
  EXPECT_FALSE(QFileInfo::exists(Path("gram.bmp")));
  ASSERT_TRUE(QFileInfo::exists(Path("gram")));
  EXPECT_NE(Picture().copy(kTitleStrip), before.copy(kTitleStrip));
  EXPECT_EQ(Picture().copy(0, 0, kPictureWidth, 220), before.copy(0, 0, kPictureWidth, 220));

  // The line drawn is the title of this moment: redrawn on the picture as it was, it gives
  // the same strip (a second may have passed; then the line of the next second does).
  const QString tail = QStringLiteral("  Centre 1234.5 Hz  Width 80 Hz  Meteor scatter");
  bool matched = false;
  for (int back = 0; back <= 2 && !matched; ++back) {
    const QString line =
        TitleLine(QDateTime::currentDateTime().addSecs(-back), form.CfreqEdit->text(),
                  State().Tuning().SampleRate(), form.Edit1->text());
    ASSERT_TRUE(line.endsWith(tail)) << line.toStdString();
    // Each attempt starts from the untitled picture, and the whole image must then match, not just
    // the strip.
    QImage expected = before;
    DrawTitle(expected, line, analysis::PictureFont());
    matched = expected == Picture();
  }
  EXPECT_TRUE(matched);

  const QImage saved = Picture();
  // Clears the picture, so that the pixels compared below must have come from the file.
  form.ClearBtnClick();
  ui_.openFileName = Path("gram");
  form.Open1->trigger();
  EXPECT_TRUE(ui_.errors.isEmpty()) << ui_.errors.join('|').toStdString();
  EXPECT_EQ(Rgb32(Picture()), Rgb32(saved));
}

TEST_F(FilesWindowTest, AFullDiskDuringSaveLeavesTheOldBitmapWholeAndSaysWhy) {
  TForm1& form = Start();
  ui_.saveFileName = Path("old.bmp");
  // The first save runs without a limit and gives the bitmap that has to survive the second.
  form.Save1->trigger();
  QFile file(Path("old.bmp"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray old = file.readAll();
  file.close();
  // Makes sure that a full bitmap was written; otherwise the comparison below could hold between
  // two empty arrays.
  ASSERT_EQ(old.size(), 449'406);
  ui_.errors.clear();

  // A new comment changes the picture, so equal bytes afterwards mean that the second save did not
  // reach the old file.
  form.Edit1->setText(QStringLiteral("second"));
  {
    // The limit is confined to this block and so applies to the second save alone.
    const testsupport::FileSizeLimit full(1000);  // the disk is full after 1000 bytes
    form.Save1->trigger();
  }
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray now = file.readAll();
  EXPECT_EQ(now.size(), old.size());
  // Compared inside EXPECT_TRUE, so a failure does not print two whole bitmaps.
  EXPECT_TRUE(now == old) << "the old bitmap is whole";
  // The reason is the system's text for a write beyond the permitted file size, because the test
  // imitates the full disk with such a limit.
  EXPECT_EQ(ui_.errors.join('|').toStdString(),
            QStringLiteral("Cannot write %1: File too large").arg(Path("old.bmp")).toStdString());
  // Names that begin with a dot are listed only with QDir::Hidden; without it, a temporary file
  // left behind would go unnoticed.
  for (const QString& name : QDir(AppDir()).entryList(QDir::Files | QDir::Hidden))
    EXPECT_FALSE(name.startsWith(QLatin1Char('.'))) << name.toStdString() << ": left behind";
}

TEST_F(FilesWindowTest, ASecondSaveWipesTheFirstTitle) {
  TForm1& form = Start();
  ui_.saveFileName = Path("a.bmp");
  // Sixty wide letters carry the first title far beyond the end of the second, which has no
  // comment.
  form.Edit1->setText(QString(60, QLatin1Char('W')));
  form.Save1Click();
  const QFontMetrics metrics(analysis::PictureFont());
  // The width of a title without a comment. Its digits depend on the time and need not be equally
  // wide, so the next line adds 8 pixels of leeway.
  const int shortWidth = metrics.horizontalAdvance(
      TitleLine(QDateTime::currentDateTime(), "1000.00", 100.0, QString()));
  const int wipedFrom = kTitleOrigin.x() + shortWidth + 8;  // [px] beyond the second title
  // Keeps a real stretch of the strip to look at; from beyond its right edge StripIsWhiteFrom()
  // would be true without checking anything.
  ASSERT_LT(wipedFrom, 560);
  // The first title reaches beyond the second one's end.
  ASSERT_FALSE(StripIsWhiteFrom(Picture(), wipedFrom));

  form.Edit1->clear();
  form.Save1Click();
  EXPECT_TRUE(StripIsWhiteFrom(Picture(), wipedFrom));
}

TEST_F(FilesWindowTest, OpenPausesAndTheNextLineScrollsTheLoadedPicture) {
  TForm1& form = Start();
  const QImage loaded = Pattern(kPictureWidth, kPictureHeight);
  ASSERT_TRUE(loaded.save(Path("old.bmp"), "BMP"));
  ui_.openFileName = Path("old.bmp");
  form.Open1->trigger();
  EXPECT_EQ(ui_.fileDialogTitles, QStringList{QStringLiteral("Load Dopplergram")});
  EXPECT_TRUE(form.Paused());
  EXPECT_EQ(form.PauseBtn->text(), QStringLiteral("PAUSED"));
  EXPECT_EQ(State().Dopplergram().DopplerColumn(), kPictureWidth);
  EXPECT_EQ(Rgb32(Picture()), loaded);
  // grab() paints the widget itself, so this compares what the user sees and not only the stored
  // picture.
  EXPECT_EQ(Rgb32(form.Image1->grab().toImage()), loaded);  // and shown

  form.Timer1Timer();  // paused: no line
  EXPECT_EQ(Rgb32(Picture()), loaded);
  // The second half of the test needs the pause lifted, or the next tick would draw nothing.
  form.PauseBtnClick();
  form.Timer1Timer();
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x + 1 < kPictureWidth; ++x)
      ASSERT_EQ(Picture().pixel(x, y), loaded.pixel(x + 1, y)) << x << "," << y;
}

TEST_F(FilesWindowTest, ABitmapOfAnotherSizeIsPlacedTopLeftOnWhite) {
  TForm1& form = Start();
  // Its last pixel is (299, 99), so (300, 0) and (0, 100) are the first ones outside it to the
  // right and below.
  const QImage small = Pattern(300, 100);
  ASSERT_TRUE(small.save(Path("small.bmp"), "BMP"));
  ui_.openFileName = Path("small.bmp");
  form.Open1Click();
  ASSERT_EQ(Picture().size(), QSize(kPictureWidth, kPictureHeight));
  EXPECT_EQ(Picture().pixel(299, 99), small.pixel(299, 99));
  EXPECT_EQ(Picture().pixel(300, 0), qRgb(255, 255, 255));
  EXPECT_EQ(Picture().pixel(0, 100), qRgb(255, 255, 255));
  // The next line lands inside the picture, in its last column.
  form.PauseBtnClick();
  // The column stands at the full picture width and not at the file's 300, so this tick scrolls
  // and draws into column 631. What was at (299, 99) moves to (298, 99).
  form.Timer1Timer();
  EXPECT_EQ(Picture().pixel(631, 205), qRgb(0, 0, 0));
  EXPECT_EQ(Picture().pixel(298, 99), small.pixel(299, 99));
}

TEST_F(FilesWindowTest, ATextFileRenamedBmpChangesNothingButTheErrorBox) {
  TForm1& form = Start();
  {
    QFile text(Path("notes.bmp"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("not a picture\n");
  }
  // One tick first, so that the picture and the column to be kept are not merely those of a fresh
  // start.
  form.Timer1Timer();
  ui_.errors.clear();
  const QImage before = Picture();
  const auto column = State().Dopplergram().DopplerColumn();
  ui_.openFileName = Path("notes.bmp");
  form.Open1Click();
  ASSERT_EQ(ui_.errors.size(), 1);
  EXPECT_TRUE(ui_.errors[0].contains(QStringLiteral("notes.bmp")));
  EXPECT_EQ(Picture(), before);
  EXPECT_EQ(State().Dopplergram().DopplerColumn(), column);
  // The pause comes before the file is read, so it holds even though nothing was loaded.
  EXPECT_EQ(form.PauseBtn->text(), QStringLiteral("PAUSED"));
}

TEST_F(FilesWindowTest, PasteIsEnabledOnlyWithAPictureOnTheClipboard) {
  TForm1& form = Start();
  QApplication::clipboard()->clear();
  // The Edit menu brings its entries up to date when it is about to open. Emitting the signal
  // stands in for opening it; without that, isEnabled() would show an older state.
  emit form.MEdit->aboutToShow();
  EXPECT_FALSE(form.Paste1->isEnabled());
  EXPECT_TRUE(form.Copy1->isEnabled());

  State().ReplaceDopplergramPicture(Pattern(kPictureWidth, kPictureHeight));
  form.Copy1->trigger();
  emit form.MEdit->aboutToShow();
  EXPECT_TRUE(form.Paste1->isEnabled());

  const QImage copied = Picture();
  form.ClearBtnClick();
  // A picture 77 columns wide, so that the next column is the 77th.
  State().LoadDopplergram(Pattern(77, kPictureHeight));
  form.Paste1->trigger();
  EXPECT_EQ(Rgb32(Picture()), Rgb32(copied));
  // Unlike opening a file, pasting replaces only the pixels: the column stays at 77 and the
  // picture keeps running.
  EXPECT_EQ(State().Dopplergram().DopplerColumn(), 77);
  EXPECT_FALSE(form.Paused());
  QApplication::clipboard()->clear();
}

TEST_F(FilesWindowTest, RebootEvmIsEnabledExactlyInBootMode) {
  TForm1& form = Start();
  // Returns to false at the end, to show that the entry is set anew at each opening and does not
  // stay enabled after boot mode.
  for (const bool boot : {false, true, false}) {
    State().ApplySetup(0, boot, 0);  // Setup's OK with the boot mode
    emit form.File1->aboutToShow();
    EXPECT_EQ(form.Reboot1->isEnabled(), boot);
    EXPECT_TRUE(form.Open1->isEnabled());
    EXPECT_TRUE(form.Save1->isEnabled());
    EXPECT_TRUE(form.Quit1->isEnabled());
  }
}

TEST_F(FilesWindowTest, TheCommentStopsPast280PixelsButBackspaceWorks) {
  TForm1& form = Start();
  form.Edit1->setFocus();
  QTest::keyClicks(form.Edit1, QString(80, QLatin1Char('W')));
  const QString typed = form.Edit1->text();
  const QFontMetrics metrics(analysis::PictureFont());
  // Fewer than 80 characters means that the width stopped the typing and not the limit on length.
  ASSERT_LT(typed.size(), 80);
  // The width is checked before a key is accepted, without that key. The last accepted letter
  // therefore takes the text past 280 pixels, and without it the text still fits.
  EXPECT_GT(metrics.horizontalAdvance(typed), 280);
  EXPECT_LE(metrics.horizontalAdvance(typed.chopped(1)), 280);
  // One beep for each refused key: if 30 letters had fitted, there would be 50.
  EXPECT_EQ(ui_.beeps, 80 - typed.size());

  QTest::keyClick(form.Edit1, Qt::Key_Backspace);
  EXPECT_EQ(form.Edit1->text(), typed.chopped(1));

  // Delete types no character either, though X11 gives its key event the text DEL (127).
  QTest::keyClicks(form.Edit1, QStringLiteral("W"));
  ASSERT_EQ(form.Edit1->text(), typed.chopped(1) + QLatin1Char('W'));
  const int beeps = ui_.beeps;
  // Delete removes the character after the cursor, so the cursor must not be at the end.
  form.Edit1->setCursorPosition(0);
  QKeyEvent del(QEvent::KeyPress, Qt::Key_Delete, Qt::NoModifier, QString(QChar(0x7f)));
  // The text is again wider than 280 pixels, so a Delete taken for a typed character would be
  // swallowed with a beep and the first letter would stay.
  QApplication::sendEvent(form.Edit1, &del);
  EXPECT_EQ(form.Edit1->text(), typed.chopped(1).mid(1) + QLatin1Char('W'));
  EXPECT_EQ(ui_.beeps, beeps);

  // Narrow characters run into the 80-character limit first.
  form.Edit1->clear();
  QTest::keyClicks(form.Edit1, QString(90, QLatin1Char('.')));
  EXPECT_EQ(form.Edit1->text().size(), 80);
}

TEST_F(FilesWindowTest, TheLogHoldsThreeBytesPerDecodedWordAndASecondLogTruncates) {
  // Written before Start(), so that the window finds the board's settings as it comes up.
  WriteBoardIni(/*boot=*/true);
  TForm1& form = Start();
  ASSERT_TRUE(ui_.errors.isEmpty()) << ui_.errors.join('|').toStdString();
  Run(300'000);

  // An empty name is a cancelled dialog: the caption must stay at "Log Off".
  ui_.saveFileName.clear();
  form.LogBtn->click();
  EXPECT_EQ(form.LogBtn->text(), QStringLiteral("Log Off"));
  EXPECT_EQ(ui_.fileDialogTitles, QStringList{QStringLiteral("Open Log File")});

  ui_.saveFileName = Path("run.log");
  form.LogBtn->click();
  ASSERT_EQ(form.LogBtn->text(), QStringLiteral("Log On"));
  Run(2'000'000);
  // Stops the log before the file is read, so that the rings and the file end at the same sample.
  form.LogBtn->click();
  EXPECT_EQ(form.LogBtn->text(), QStringLiteral("Log Off"));
  EXPECT_TRUE(ui_.errors.isEmpty()) << ui_.errors.join('|').toStdString();

  QFile file(Path("run.log"));
  ASSERT_TRUE(file.open(QIODevice::ReadOnly));
  const QByteArray bytes = file.readAll();
  file.close();
  ASSERT_GE(bytes.size(), 3 * 2 * 100);  // 100 samples a second, I and Q
  ASSERT_EQ(bytes.size() % 3, 0);
  // Reads word k as a signed 24-bit number, highest byte first. The bytes FF FF FE give 16777214,
  // which is at least 0x800000, so 0x1000000 is taken off and -2 remains.
  const auto word = [&](int k) {
    const auto* b = reinterpret_cast<const uchar*>(bytes.constData()) + 3 * k;
    const std::int32_t u = (b[0] << 16) | (b[1] << 8) | b[2];
    return u >= 0x800000 ? u - 0x1000000 : u;
  };
  // The words end with the latest samples of the rings, I then Q.
  const auto& stream = State().Link().Stream();
  const int words = int(bytes.size() / 3);
  int k = words - 1;
  int slot = stream.SampleIndex();
  if (words % 2 == 1) {
    EXPECT_EQ(word(k--), stream.SampleI()[slot]);
  }
  for (int n = 0; n < 20; ++n) {
    // Steps one slot back in a ring of 256; adding 255 instead of subtracting 1 keeps slot 0 from
    // going negative and gives 255.
    slot = (slot + 255) % 256;
    // Walking backwards meets Q before I. Twenty pairs take 40 words, well within the 200 that the
    // size check above guarantees.
    EXPECT_EQ(word(k--), stream.SampleQ()[slot]) << n;
    EXPECT_EQ(word(k--), stream.SampleI()[slot]) << n;
  }

  form.LogBtn->click();
  EXPECT_EQ(form.LogBtn->text(), QStringLiteral("Log On"));
  // Looked at right after the click, before another Run() can bring new samples into the file.
  EXPECT_EQ(QFileInfo(Path("run.log")).size(), 0);
  form.LogBtn->click();
}

TEST_F(FilesWindowTest, ALogFileThatCannotBeCreatedLeavesLoggingOff) {
  TForm1& form = Start();
  ui_.errors.clear();
  ui_.saveFileName = Path("no/such/dir/run.log");
  form.LogBtn->click();
  ASSERT_EQ(ui_.errors.size(), 1);
  EXPECT_EQ(form.LogBtn->text(), QStringLiteral("Log Off"));
  EXPECT_FALSE(State().Link().Stream().Log().Logging());
}

TEST_F(FilesWindowTest, AFailedLogWriteIsShownOnceAndTheCaptionGoesBack) {
  WriteBoardIni(/*boot=*/true);
  TForm1& form = Start();
  Run(300'000);
  // With a limit of 0 the file can still be created but not one byte written, so logging starts
  // and fails only when data arrives. The limit stays in force to the end of the test.
  const testsupport::FileSizeLimit full(0);
  ui_.saveFileName = Path("full.log");
  form.LogBtn->click();
  ASSERT_EQ(form.LogBtn->text(), QStringLiteral("Log On"));
  Run(1'000'000);
  ASSERT_EQ(ui_.errors.size(), 1);
  EXPECT_EQ(form.LogBtn->text(), QStringLiteral("Log Off"));
  EXPECT_FALSE(State().Link().Stream().Log().Logging());
  // More samples arrive after the failure; logging is off by now, so they must not bring up a
  // second box.
  Run(500'000);
  EXPECT_EQ(ui_.errors.size(), 1);
}

TEST_F(FilesWindowTest, HelpWithoutTheManualSaysThereIsNone) {
  TForm1& form = Start();
  ui_.errors.clear();
  form.Help1->trigger();
  EXPECT_EQ(ui_.errors, QStringList{QStringLiteral("There is no Help available")});
  EXPECT_TRUE(ui_.infos.isEmpty());
}

TEST_F(FilesWindowTest, HelpOpensTheManualBesideTheProgramOnItsContents) {
  // Puts the built manual into the test's own program directory, where Help looks for it.
  ASSERT_TRUE(QFile::copy(qEnvironmentVariable("QM_BIN_DIR") + QStringLiteral("/tirnak.html"),
                          Path("tirnak.html")));
  TForm1& form = Start();
  ui_.errors.clear();
  form.Help1->trigger();
  EXPECT_TRUE(ui_.errors.isEmpty());
  // Looks among the form's children, so this also shows that the form owns the help window.
  auto* help = form.findChild<HelpWindow*>();
  ASSERT_NE(help, nullptr);
  EXPECT_TRUE(help->isVisible());
  EXPECT_EQ(help->Browser().source().fragment(), QStringLiteral("contents"));
  // It opens in the middle of the screen, not pushed into a corner by the main window's.
  const QPoint centre = help->screen()->availableGeometry().center();
  // Two pixels of tolerance in all, horizontal and vertical together, because the centre of an
  // even width or height is rounded to a whole pixel.
  EXPECT_LE((help->geometry().center() - centre).manhattanLength(), 2)
      << help->geometry().x() << "," << help->geometry().y();
  // The main window goes on: Help is not modal, and a second Help reuses the window.
  form.Help1->trigger();
  EXPECT_EQ(form.findChildren<HelpWindow*>().size(), 1);
}

TEST_F(FilesWindowTest, AboutShowsItsFiveLines) {
  TForm1& form = Start();
  ui_.errors.clear();
  form.About1->trigger();
  ASSERT_EQ(ui_.infos.size(), 1);
  // No manual beside the program: the one of the installed data is named.
  EXPECT_EQ(ui_.infos[0], AboutText(AppDir() + QStringLiteral("data/tirnak.html")));
  EXPECT_EQ(ui_.infos[0].split(QLatin1Char('\n')).size(), 5);
  EXPECT_TRUE(ui_.errors.isEmpty());
}

}  // namespace
}  // namespace shell::testing
