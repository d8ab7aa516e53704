// The file, clipboard, comment, log, help and About commands over the dopplergram, the log
// file and a Ui that records what would have been shown.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QClipboard>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMimeData>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <array>
#include <cstdint>
#include <vector>

#include "file_size_limit.h"
#include "clipboard.h"
#include "dialogs.h"
#include "dopplergram.h"
#include "dopplergram_files.h"
#include "help_window.h"
#include "log_button.h"
#include "clock.h"
#include "device_factory.h"
#include "receiver.h"
#include "test_serial_paths.h"

namespace shell {
namespace {

// Answers the file dialogs with prepared names and keeps what every call asked for.
class FilesUi final : public Ui {
 public:
  // One record per dialog call, stored before the answer goes back, so a cancelled dialog is
  // counted too.
  struct Request {
    QString title, filter, suffix;
  };
  QStringList errors, infos;
  int beeps = 0;
  QString answer;  // what the next file dialog returns ("" = cancelled)
  // Open and save dialogs share this list in call order: after a cancelled and a completed save,
  // the second one is at index 1.
  std::vector<Request> requests;

  void ErrorBox(const QString& text) override { errors << text; }
  void InfoBox(const QString& text) override { infos << text; }
  void Beep() override { ++beeps; }
  QString GetOpenFileName(const QString& title, const QString& filter,
                          const QString& suffix) override {
    requests.push_back({title, filter, suffix});
    return answer;
  }
  QString GetSaveFileName(const QString& title, const QString& filter,
                          const QString& suffix) override {
    requests.push_back({title, filter, suffix});
    return answer;
  }
  // Returns at once without an event loop, so no test can wait for a click on a modal dialog.
  int ExecDialog(QDialog&) override { return 0; }
};

// Neighbouring columns differ in red and blue, which makes a shift by a single column visible:
// pixel (1, 0) is (3, 0, 1) and pixel (2, 0) is (6, 0, 2). The colours repeat after 256 columns.
QImage Pattern(int width, int height) {
  QImage image(width, height, QImage::Format_RGB32);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb((3 * x) % 256, y, (x + y) % 256));
  return image;
}

// Gives an empty array for an empty file and also for one that cannot be opened; a caller that
// must tell the two apart needs a second check.
QByteArray ReadAll(const QString& path) {
  QFile file(path);
  return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// Plays the window's part around the handlers: it lends them the live picture, takes their results
// back through callbacks and notes when each callback came.
class DopplergramCommands : public ::testing::Test {
 protected:
  DopplergramCommands() : doppler_([] { return 0.5; }) { doppler_.Start(); }

  QString Path(const QString& name) const { return dir_.filePath(name); }
  // Takes a snapshot at the moment of the pause, from which a test can prove that the pause came
  // before the picture or the column was touched.
  void SetPaused(bool p) {
    pauses_.push_back(p);
    columnWhenPaused_ = doppler_.DopplerColumn();
    pictureWhenPaused_ = doppler_.Picture();
  }
  // Hands over the live picture's format together with the pause callback. An empty result returns
  // before the picture and the column are assigned, so a failed or cancelled open leaves both as
  // they were.
  bool Open() {
    auto picture =
        OpenDopplergram(ui_, doppler_.Picture().format(), [this](bool p) { SetPaused(p); });
    if (!picture) return false;
    doppler_.Picture() = std::move(*picture);
    // The column goes to the right edge, so the next line scrolls the loaded picture instead of
    // drawing over it at the old position.
    doppler_.SetDopplerColumn(static_cast<std::uint16_t>(doppler_.Picture().width()));
    return true;
  }
  // The title goes in as a function, not as a string, so the handler decides when it is made;
  // titlesAsked_ shows whether that happened. The last callback puts the titled image in place of
  // the live one.
  bool Save(const QString& title) {
    return SaveDopplergram(
        ui_, doppler_.Picture(),
        [&] {
          ++titlesAsked_;
          return title;
        },
        [this](const QImage& titled) { doppler_.Picture() = titled; });
  }

  QTemporaryDir dir_;
  FilesUi ui_;
  analysis::Dopplergram doppler_;
  std::vector<bool> pauses_;
  std::uint16_t columnWhenPaused_ = 0;
  QImage pictureWhenPaused_;
  int titlesAsked_ = 0;
};

TEST_F(DopplergramCommands, OpenAsksForABitmapWithTheDefaultExtension) {
  ui_.answer.clear();
  // QImage shares its pixels until one side is written to, so this copy keeps the old picture even
  // if the live one changes.
  const QImage before = doppler_.Picture();
  EXPECT_FALSE(Open());
  ASSERT_EQ(ui_.requests.size(), 1u);
  EXPECT_EQ(ui_.requests[0].title, "Load Dopplergram");
  EXPECT_EQ(ui_.requests[0].filter, "bitmap (*.bmp)");
  EXPECT_EQ(ui_.requests[0].suffix, "bmp");
  // Cancelled: no pause, nothing changed.
  EXPECT_TRUE(pauses_.empty());
  EXPECT_EQ(doppler_.Picture(), before);
  EXPECT_EQ(doppler_.DopplerColumn(), 0);
}

TEST_F(DopplergramCommands, OpenPausesThenLoadsAndTheNextLineScrollsTheLoadedPicture) {
  const QImage loaded = Pattern(kPictureWidth, kPictureHeight);
  ASSERT_TRUE(loaded.save(Path("old.bmp"), "BMP"));
  // A value that is neither the start column 0 nor the picture width, so the column noted at the
  // pause shows which state it was taken in.
  doppler_.SetDopplerColumn(17);
  ui_.answer = Path("old.bmp");

  ASSERT_TRUE(Open());
  EXPECT_EQ(pauses_, std::vector<bool>{true});
  EXPECT_EQ(columnWhenPaused_, 17);  // paused before the file was read
  EXPECT_NE(pictureWhenPaused_, loaded);
  // QImage's comparison also looks at the pixel format, so the live picture is converted to the
  // pattern's format first.
  EXPECT_EQ(doppler_.Picture().convertToFormat(QImage::Format_RGB32), loaded);
  EXPECT_EQ(doppler_.DopplerColumn(), kPictureWidth);
  EXPECT_TRUE(ui_.errors.isEmpty());

  analysis::TBinArray power;
  power.fill(0.0);
  // With the column at the right edge, drawing a line moves the picture one column to the left and
  // the column stays where it is.
  doppler_.DrawDopplerLine(power, 0.0, 1);
  EXPECT_EQ(doppler_.DopplerColumn(), kPictureWidth);
  // Pixel x must now hold what was at x + 1. The last column is left out because the new line is
  // there.
  for (int y = 0; y < kPictureHeight; ++y)
    for (int x = 0; x + 1 < kPictureWidth; ++x)
      ASSERT_EQ(doppler_.Picture().pixel(x, y), loaded.pixel(x + 1, y)) << x << "," << y;
}

TEST_F(DopplergramCommands, AFileThatIsNoBitmapLeavesPictureAndColumnButStaysPaused) {
  {
    // The file is closed at the end of its block, which writes the text out before Open() reads
    // it.
    QFile text(Path("notes.bmp"));
    ASSERT_TRUE(text.open(QIODevice::WriteOnly));
    text.write("dopplergram notes, not a picture\n");
  }
  {
    QString error;
    ASSERT_TRUE(WriteDopplergram(Pattern(kPictureWidth, kPictureHeight), Path("whole.bmp"), error));
    QFile whole(Path("whole.bmp"));
    ASSERT_TRUE(whole.open(QIODevice::ReadOnly));
    QFile cut(Path("cut.bmp"));
    ASSERT_TRUE(cut.open(QIODevice::WriteOnly));
    // The header at the start of the file survives the cut and still announces the full size, so
    // the damage shows only when the pixels run out.
    cut.write(whole.read(100'000));  // the first 100 kB of a whole picture
  }
  doppler_.SetDopplerColumn(42);
  const QImage before = doppler_.Picture();
  for (const char* name : {"notes.bmp", "missing.bmp", "cut.bmp"}) {
    SCOPED_TRACE(name);
    ui_.errors.clear();
    ui_.answer = Path(name);
    EXPECT_FALSE(Open());
    // Stops the test here if there is no message, since the next line reads errors[0].
    ASSERT_EQ(ui_.errors.size(), 1);
    EXPECT_TRUE(ui_.errors[0].contains(name)) << ui_.errors[0].toStdString();
    EXPECT_EQ(doppler_.Picture(), before);
    EXPECT_EQ(doppler_.DopplerColumn(), 42);
  }
  // One pause for each of the three names: the pause comes before the file is read, and a failed
  // read does not take it back.
  EXPECT_EQ(pauses_, (std::vector<bool>{true, true, true}));
}

TEST_F(DopplergramCommands, SaveDrawsTheTitleIntoTheLivePictureAndKeepsTheName) {
  doppler_.Picture() = Pattern(kPictureWidth, kPictureHeight);
  const QImage before = doppler_.Picture();
  ui_.answer.clear();
  EXPECT_FALSE(Save("cancelled"));
  // The title is asked for only once a file name is known, so a cancelled dialog must leave the
  // count at 0.
  EXPECT_EQ(titlesAsked_, 0);
  EXPECT_EQ(doppler_.Picture(), before);

  ui_.answer = Path("dopplergram");
  ASSERT_TRUE(Save("12/03/24 10:00:00  Centre 1000.00 Hz  Width 80 Hz  Meteor"));
  ASSERT_EQ(ui_.requests.size(), 2u);
  EXPECT_EQ(ui_.requests[1].title, "Save Dopplergram");
  EXPECT_EQ(ui_.requests[1].filter, "bitmap (*.bmp)");
  // Unlike opening, saving passes no default extension, which is why the file below keeps its bare
  // name.
  EXPECT_EQ(ui_.requests[1].suffix, "");
  EXPECT_EQ(titlesAsked_, 1);
  EXPECT_TRUE(ui_.errors.isEmpty());
  EXPECT_NE(doppler_.Picture().copy(kTitleStrip), before.copy(kTitleStrip));
  // Rows 0 to 219 must be untouched; the title may change only what lies below them.
  EXPECT_EQ(doppler_.Picture().copy(0, 0, kPictureWidth, 220), before.copy(0, 0, kPictureWidth, 220));

  // The file holds the picture with its title, under the name as given.
  EXPECT_FALSE(QFileInfo::exists(Path("dopplergram.bmp")));
  // The format is named because the file name has no extension to go by.
  QImage written(Path("dopplergram"), "BMP");
  ASSERT_FALSE(written.isNull());
  EXPECT_EQ(written.convertToFormat(QImage::Format_RGB32),
            doppler_.Picture().convertToFormat(QImage::Format_RGB32));

  // And opens again as the same pixels.
  const QImage saved = doppler_.Picture();
  // Wipes the live picture, so the equality below can only come from the file.
  doppler_.Clear();
  ui_.answer = Path("dopplergram");
  ASSERT_TRUE(Open());
  EXPECT_EQ(doppler_.Picture().convertToFormat(QImage::Format_RGB32),
            saved.convertToFormat(QImage::Format_RGB32));
}

TEST_F(DopplergramCommands, ASaveThatCannotBeWrittenIsReportedAfterTheTitle) {
  ui_.answer = Path("no/such/folder/x.bmp");
  const QImage before = doppler_.Picture();
  // True here means that a name was chosen and the title drawn, not that the file was written. The
  // failure shows only in the error box.
  EXPECT_TRUE(Save("title"));
  ASSERT_EQ(ui_.errors.size(), 1);
  EXPECT_TRUE(ui_.errors[0].contains("x.bmp"));
  EXPECT_NE(doppler_.Picture().copy(kTitleStrip), before.copy(kTitleStrip));
}

TEST_F(DopplergramCommands, OnlyARegularFileIsSavedOrOpenedAndNothingBlocks) {
  const QString fifo = Path("pipe");
  ASSERT_EQ(::mkfifo(fifo.toLocal8Bit().constData(), 0600), 0);
  // A FIFO with nobody at its other end would hold a blocking open() for ever.
  for (const QString& name : {fifo, QStringLiteral("/dev/null")}) {
    ui_.errors.clear();
    ui_.answer = name;
    // As with a folder that does not exist, Save() returns true and the refusal arrives as a
    // message.
    EXPECT_TRUE(Save("title"));
    ASSERT_EQ(ui_.errors.size(), 1) << name.toStdString();
    EXPECT_TRUE(ui_.errors[0].contains(QStringLiteral("not a regular file")))
        << ui_.errors[0].toStdString();
    ui_.errors.clear();
    EXPECT_FALSE(Open());
    EXPECT_EQ(ui_.errors.size(), 1) << name.toStdString();
  }
}

// The clipboard belongs to the whole application and outlives a test, so it is emptied on both
// sides of each one.
class ClipboardCommands : public ::testing::Test {
 protected:
  void SetUp() override { QApplication::clipboard()->clear(); }
  void TearDown() override { QApplication::clipboard()->clear(); }
  QClipboard& clipboard() { return *QApplication::clipboard(); }
};

TEST_F(ClipboardCommands, PasteIsOfferedOnlyWhenThereIsAPicture) {
  EXPECT_FALSE(ClipboardHasPicture(clipboard()));
  clipboard().setText("just text");
  EXPECT_FALSE(ClipboardHasPicture(clipboard()));
  QImage picture = Pattern(kPictureWidth, kPictureHeight);
  const QImage before = picture;
  // Pasting checks the clipboard for itself and does not rely on the caller having asked
  // ClipboardHasPicture() first.
  EXPECT_FALSE(PasteDopplergram(clipboard(), picture));
  EXPECT_EQ(picture, before);

  CopyPicture(Pattern(kPictureWidth, kPictureHeight), clipboard());
  EXPECT_TRUE(ClipboardHasPicture(clipboard()));
}

TEST_F(ClipboardCommands, CopyThenPasteGivesTheSamePixelsAndOtherSizesAreFitted) {
  const QImage source = Pattern(kPictureWidth, kPictureHeight);
  CopyPicture(source, clipboard());
  QImage picture(kPictureWidth, kPictureHeight, QImage::Format_RGB32);
  // Starts from plain white, so that the equality below can only come from the paste.
  picture.fill(Qt::white);
  ASSERT_TRUE(PasteDopplergram(clipboard(), picture));
  EXPECT_EQ(picture.format(), QImage::Format_RGB32);
  EXPECT_EQ(picture, source);

  // Fitting does not scale: pixel (49, 236) keeps its place, and column 50, the first beyond the
  // image, turns white. Before this paste pixel (50, 0) was (150, 0, 50), so the old picture must
  // not show through.
  const QImage small = Pattern(50, 300);
  clipboard().setImage(small);
  ASSERT_TRUE(PasteDopplergram(clipboard(), picture));
  ASSERT_EQ(picture.size(), QSize(kPictureWidth, kPictureHeight));
  EXPECT_EQ(picture.pixel(49, 236), small.pixel(49, 236));
  EXPECT_EQ(picture.pixel(50, 0), qRgb(255, 255, 255));
  EXPECT_EQ(picture.pixel(631, 236), qRgb(255, 255, 255));
}

TEST(CommentKeyPress, SwallowsAndBeepsPastTheStripButLetsBackspaceThrough) {
  FilesUi ui;
  QChar key('a');
  // The text is what the box already holds, without the new key. The key goes in by reference, and
  // a handler that refuses it sets it to 0.
  CommentKeyPress(ui, "short", key);
  EXPECT_EQ(key, QChar('a'));
  EXPECT_EQ(ui.beeps, 0);

  const QString wide(80, QChar('W'));  // far wider than 280 pixels in any font
  CommentKeyPress(ui, wide, key);
  EXPECT_EQ(key, QChar(0));
  EXPECT_EQ(ui.beeps, 1);

  QChar backspace('\b');
  // The same wide text as before, so only the kind of key decides here; the beep count stays at 1.
  CommentKeyPress(ui, wide, backspace);
  EXPECT_EQ(backspace, QChar('\b'));
  EXPECT_EQ(ui.beeps, 1);
}

// LogBtn's dialog and captions over an instrument without a port; what the log holds is the
// link's and the instrument's to test.
class LogCommands : public ::testing::Test, private instrument::ReceiverUi {
 protected:
  // The fixture is itself the receiver's ReceiverUi and hands over *this while it is still being
  // built, so the members the receiver needs must be ready by then.
  LogCommands()
      : devices_(clock_, {}, quenmark::testing::TestSerialPaths()),
        receiver_(devices_, {dir_.path().toStdString() + "/", {}, {}, {}, "tirnak test", {}}, *this) {}
  QString Path(const QString& name) const { return dir_.filePath(name); }
  void LoggingChanged(bool logging) override { captions_ << (logging ? "Log On" : "Log Off"); }

  // The order of these members matters. receiver_ comes last because its constructor uses dir_ and
  // devices_, and devices_ uses clock_; it is destroyed first, while captions_ still exists for
  // LoggingChanged().
  QTemporaryDir dir_;
  platform::VirtualClock clock_;
  platform::DeviceFactory devices_;
  FilesUi ui_;
  QStringList captions_;
  instrument::Receiver receiver_;
};

TEST_F(LogCommands, CancelChangesNothing) {
  ui_.answer.clear();
  LogBtnClick(ui_, receiver_);
  ASSERT_EQ(ui_.requests.size(), 1u);
  EXPECT_EQ(ui_.requests[0].title, "Open Log File");
  EXPECT_EQ(ui_.requests[0].filter, "logs (*.log)");
  EXPECT_EQ(ui_.requests[0].suffix, "log");
  EXPECT_TRUE(captions_.isEmpty());
  EXPECT_FALSE(receiver_.Logging());
  EXPECT_TRUE(ui_.errors.isEmpty());
}

TEST_F(LogCommands, ClicksStartAndStopAndASecondLogTruncates) {
  ui_.answer = Path("run.log");
  QFile old(Path("run.log"));
  ASSERT_TRUE(old.open(QIODevice::WriteOnly));
  // Old content makes the truncation visible: without it, an empty file after the click would
  // prove nothing.
  old.write("old");
  old.close();
  LogBtnClick(ui_, receiver_);
  EXPECT_TRUE(receiver_.Logging());
  EXPECT_TRUE(ReadAll(Path("run.log")).isEmpty());
  // The answer still holds a file name, so a dialog opened by this click would show up as a second
  // request.
  LogBtnClick(ui_, receiver_);
  EXPECT_FALSE(receiver_.Logging());
  EXPECT_EQ(ui_.requests.size(), 1u);  // stopping asks nothing
  EXPECT_EQ(captions_, (QStringList{"Log On", "Log Off"}));
  EXPECT_TRUE(ui_.errors.isEmpty());
}

TEST_F(LogCommands, AFileThatCannotBeCreatedIsReportedAndLoggingStaysOff) {
  ui_.answer = Path("no/such/folder/run.log");
  LogBtnClick(ui_, receiver_);
  ASSERT_EQ(ui_.errors.size(), 1);
  EXPECT_TRUE(ui_.errors[0].contains("run.log")) << ui_.errors[0].toStdString();
  // A log that could not be opened must not report "Log On" first and then take it back.
  EXPECT_TRUE(captions_.isEmpty());
  EXPECT_FALSE(receiver_.Logging());
}

// The manual as the build puts it beside the program.
QString BuiltManual() {
  const QString dir = qEnvironmentVariable("QM_BIN_DIR");
  // An unset variable gives an empty path, since QDir with an empty name would mean the current
  // directory and might find some other manual.
  return dir.isEmpty() ? QString() : QDir(dir).filePath("tirnak.html");
}

TEST(Help, MapsTheHelpFileToTheManualBesideTheProgram) {
  // The directory is accepted with and without its closing slash, and the .hlp extension becomes
  // .html.
  EXPECT_EQ(ManualPath("/opt/quenmark/", "tirnak.hlp"), "/opt/quenmark/tirnak.html");
  EXPECT_EQ(ManualPath("/opt/quenmark", "tirnak.hlp"), "/opt/quenmark/tirnak.html");
}

TEST(Help, TheManualHasTheTopicContents) {
  const QString manual = BuiltManual();
  ASSERT_TRUE(QFileInfo::exists(manual)) << "QM_BIN_DIR/tirnak.html: " << manual.toStdString();
  EXPECT_TRUE(ManualHasTopic(manual, "contents"));
  // The negative case rules out a check that answers yes for any topic as soon as the file exists.
  EXPECT_FALSE(ManualHasTopic(manual, "no-such-topic"));
}

TEST(Help, OpensTheWindowOnTheTopicContents) {
  QTemporaryDir dir;
  ASSERT_TRUE(QFile::copy(BuiltManual(), dir.filePath("tirnak.html")));
  FilesUi ui;
  HelpWindow window;
  ShowHelp(window, ui, dir.path(), "tirnak.hlp");
  EXPECT_TRUE(ui.errors.isEmpty());
  EXPECT_TRUE(window.isVisible());
  EXPECT_FALSE(window.isModal());
  EXPECT_EQ(window.Browser().source().fragment(), "contents");
  EXPECT_EQ(QFileInfo(window.Browser().source().toLocalFile()).fileName(), "tirnak.html");
  EXPECT_TRUE(window.Browser().toPlainText().contains("Contents"));
}

TEST(Help, WithoutTheManualOrItsTopicThereIsNoHelp) {
  QTemporaryDir dir;
  {
    QFile other(dir.filePath("other.html"));
    ASSERT_TRUE(other.open(QIODevice::WriteOnly));
    other.write("<html><body><a name=\"index\"></a>No contents topic here.</body></html>");
  }
  // Two ways to have no help: tirnak.html does not exist in this directory, while other.html does
  // but has only the anchor "index". Both must end in the same message with the window still
  // hidden.
  for (const char* helpFile : {"tirnak.hlp", "other.hlp"}) {
    SCOPED_TRACE(helpFile);
    FilesUi ui;
    HelpWindow window;
    ShowHelp(window, ui, dir.path(), helpFile);
    EXPECT_EQ(ui.errors, QStringList{"There is no Help available"});
    EXPECT_FALSE(window.isVisible());
  }
}

TEST(About, ShowsFiveLinesInOneInformationBox) {
  FilesUi ui;
  ShowAbout(ui, QStringLiteral("/opt/q/share/quenmark/tirnak.html"));
  ASSERT_EQ(ui.infos.size(), 1);
  EXPECT_TRUE(ui.errors.isEmpty());
  const QStringList lines = ui.infos[0].split('\n');
  ASSERT_EQ(lines.size(), 5);
  EXPECT_EQ(lines[0], "Quenmark. Version 1.1");
  EXPECT_EQ(lines[2], "Manual: /opt/q/share/quenmark/tirnak.html");
  EXPECT_FALSE(ui.infos[0].contains("example")) << ui.infos[0].toStdString();
  // Looks for a number of three parts anywhere in the line: 6.4.2 would match, 1.1 would not.
  EXPECT_TRUE(QRegularExpression(R"(\b\d+\.\d+\.\d+\b)").match(lines[3]).hasMatch())
      << lines[3].toStdString();
  EXPECT_TRUE(lines[4].startsWith("Licence: "));
  for (const QString& line : lines) EXPECT_FALSE(line.trimmed().isEmpty());
}

}  // namespace
}  // namespace shell
