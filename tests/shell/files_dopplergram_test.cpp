// Dopplergram files: the title line and strip, 24-bit bitmaps written and read back, pictures
// of other sizes, files that are no bitmap, and the comment's width rule.
#include <gtest/gtest.h>

#include <ostream>

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QLocale>
#include <QPainter>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtEndian>

#include "dopplergram_files.h"

namespace shell {
namespace {

// Red follows x and green follows y, so a mirrored or channel-swapped picture differs from the
// original. The values wrap at 256: pixel (300, 2) is red 44, green 2, blue 600 % 256 = 88.
QImage Gradient(int width, int height, QImage::Format format = QImage::Format_RGB32) {
  QImage image(width, height, format);
  for (int y = 0; y < height; ++y)
    for (int x = 0; x < width; ++x) image.setPixel(x, y, qRgb(x % 256, y % 256, (x * y) % 256));
  return image;
}

QByteArray ReadAll(const QString& path) {
  QFile file(path);
  // EXPECT rather than ASSERT, which can't be used in a function that returns a value. A file that
  // fails to open gives empty bytes.
  EXPECT_TRUE(file.open(QIODevice::ReadOnly)) << path.toStdString();
  return file.readAll();
}

// A failed ASSERT leaves only this helper; the calling test goes on.
void WriteAll(const QString& path, const QByteArray& bytes) {
  QFile file(path);
  ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
  ASSERT_EQ(file.write(bytes), bytes.size());
}

// Walks the size of a, so b must be at least as large. The pixels inside except are not compared.
bool SameOutside(const QImage& a, const QImage& b, const QRect& except) {
  for (int y = 0; y < a.height(); ++y)
    for (int x = 0; x < a.width(); ++x)
      if (!except.contains(x, y) && a.pixel(x, y) != b.pixel(x, y)) return false;
  return true;
}

QImage Region(const QImage& image, const QRect& rect) {
  return image.copy(rect);
}

// The date and time depend on the system's locale, so a case fixes only the text after them.
struct TitleCase {
  const char* cfreqText;
  double sampleRate;  // [Hz]
  const char* comment;
  const char* tail;  // all that follows the date and time
};
// Printed as its name, so that the case's test name is the same in every build.
inline void PrintTo(const TitleCase& c, std::ostream* os) { *os << c.cfreqText; }

class TitleLineTest : public ::testing::TestWithParam<TitleCase> {};

TEST_P(TitleLineTest, JoinsDateTimeCentreWidthAndComment) {
  const TitleCase& c = GetParam();
  const QDateTime when(QDate(2024, 3, 9), QTime(17, 5, 42));
  const QString line = TitleLine(when, c.cfreqText, c.sampleRate, c.comment);

  const QString date = QLocale::system().toString(when.date(), QLocale::ShortFormat) + ' ';
  const QString tail = QString::fromUtf8(c.tail);
  // Both ends must match before the middle is cut out: its length is what remains of the line
  // without them.
  ASSERT_TRUE(line.startsWith(date)) << line.toStdString();
  ASSERT_TRUE(line.endsWith(tail)) << line.toStdString();
  // The system's long time: hours, minutes and seconds, maybe AM/PM, no time zone.
  const QString time = line.mid(date.size(), line.size() - date.size() - tail.size());
  EXPECT_TRUE(QRegularExpression("^0?17:05:42$|^0?5:05:42 ?PM$").match(time).hasMatch())
      << time.toStdString();
}

// The width shown is 0.8 times the sample rate: 3.125 Hz gives 2.5 Hz. With an empty comment the
// two blanks before it remain.
INSTANTIATE_TEST_SUITE_P(
    Widths, TitleLineTest,
    ::testing::Values(TitleCase{"1000.00", 100.0, "Meteor scatter",
                                "  Centre 1000.00 Hz  Width 80 Hz  Meteor scatter"},
                      // Typed into the box without Enter: the text as it stands.
                      TitleCase{"1500", 50.0, "", "  Centre 1500 Hz  Width 40 Hz  "},
                      TitleCase{"-5.00", 12.5, "x", "  Centre -5.00 Hz  Width 10 Hz  x"},
                      TitleCase{"3999.75", 3.125, "narrow",
                                "  Centre 3999.75 Hz  Width 2.5 Hz  narrow"}));

TEST(TitleLine, KeepsTheFirst255Characters) {
  const QDateTime when(QDate(2024, 1, 1), QTime(0, 0, 0));
  const QString head = TitleLine(when, "1000.00", 100.0, QString());
  // There must be room for some of the comment, or the count of 'w' below would not be positive.
  ASSERT_LT(head.size(), kTitleMaxLength);
  // 300 characters exceed the limit on their own, so the cut falls inside the comment whatever the
  // date's length.
  const QString line = TitleLine(when, "1000.00", 100.0, QString(300, QChar('w')));
  ASSERT_EQ(line.size(), kTitleMaxLength);
  EXPECT_TRUE(line.startsWith(head));
  EXPECT_EQ(line.mid(head.size()), QString(kTitleMaxLength - head.size(), QChar('w')));
}

TEST(DrawTitle, WritesOnlyIntoTheStripAndASecondTitleWipesTheFirst) {
  const QImage original = Gradient(kPictureWidth, kPictureHeight);
  QImage picture = original;
  const QFont font;
  DrawTitle(picture, "01/02/24 10:00:00  Centre 1000.00 Hz  Width 80 Hz  first title", font);

  // Rows 220 to 236 may change, over the whole width; the rest must stay as it was.
  EXPECT_TRUE(SameOutside(picture, original, QRect(0, 220, kPictureWidth, 17)));
  // Without this, a DrawTitle that draws nothing would pass the check above.
  EXPECT_NE(Region(picture, kTitleStrip), Region(original, kTitleStrip));
  // Black text on a white ground.
  bool black = false;
  for (int y = 220; y < 237; ++y)
    for (int x = 0; x < 631; ++x) black = black || picture.pixel(x, y) == qRgb(0, 0, 0);
  EXPECT_TRUE(black);
  EXPECT_EQ(picture.pixel(0, 220), qRgb(255, 255, 255));
  EXPECT_EQ(picture.pixel(630, 236), qRgb(255, 255, 255));

  // Holds only the second title. The longer first one must leave no pixel behind, or the strips
  // differ.
  QImage fresh = original;
  DrawTitle(fresh, "second", font);
  DrawTitle(picture, "second", font);
  EXPECT_EQ(Region(picture, kTitleStrip), Region(fresh, kTitleStrip));
}

// The temporary folder is made for each test and removed with it, so file names can repeat between
// tests.
class FileTest : public ::testing::Test {
 protected:
  QString Path(const QString& name) const { return dir_.filePath(name); }
  QTemporaryDir dir_;
};

TEST_F(FileTest, WritesA24BitBitmapAndReadsTheSamePixelsBack) {
  const QImage picture = Gradient(kPictureWidth, kPictureHeight, QImage::Format_RGB888);
  QString error;
  ASSERT_TRUE(WriteDopplergram(picture, Path("a.bmp"), error)) << error.toStdString();

  const QByteArray bytes = ReadAll(Path("a.bmp"));
  // The header reads below go up to byte 33, so a shorter file must stop the test here.
  ASSERT_GE(bytes.size(), 54);
  EXPECT_EQ(bytes.left(2), QByteArray("BM"));
  const auto* header = reinterpret_cast<const uchar*>(bytes.constData());
  EXPECT_EQ(qFromLittleEndian<qint32>(header + 18), kPictureWidth);
  // A positive height means that the rows are stored bottom-up.
  EXPECT_EQ(qFromLittleEndian<qint32>(header + 22), kPictureHeight);
  EXPECT_EQ(qFromLittleEndian<quint16>(header + 28), 24);  // bits per pixel
  EXPECT_EQ(qFromLittleEndian<quint32>(header + 30), 0u);  // no compression
  // Rows of 632 x 3 bytes, already a multiple of 4.
  EXPECT_EQ(bytes.size(), 54 + kPictureWidth * 3 * kPictureHeight);

  const auto loaded = ReadDopplergram(Path("a.bmp"), QImage::Format_RGB888, error);
  ASSERT_TRUE(loaded.has_value()) << error.toStdString();
  EXPECT_EQ(loaded->format(), QImage::Format_RGB888);
  // A bitmap stores blue first and here the bottom row first, so equality shows that both orders
  // are undone on reading.
  EXPECT_EQ(*loaded, picture);
}

TEST_F(FileTest, UsesTheNameAsGivenAndReplacesAnExistingFile) {
  QString error;
  // The name has no extension: none may be added, and the format can't be taken from it.
  WriteAll(Path("dopplergram"), "old contents");
  ASSERT_TRUE(
      WriteDopplergram(Gradient(kPictureWidth, kPictureHeight), Path("dopplergram"), error));
  EXPECT_FALSE(QFileInfo::exists(Path("dopplergram.bmp")));
  EXPECT_EQ(ReadAll(Path("dopplergram")).left(2), QByteArray("BM"));
}

TEST_F(FileTest, ReportsAFileThatCannotBeWritten) {
  QString error;
  EXPECT_FALSE(WriteDopplergram(Gradient(kPictureWidth, kPictureHeight),
                                Path("no/such/folder/x.bmp"), error));
  EXPECT_TRUE(error.contains("x.bmp")) << error.toStdString();
}

TEST_F(FileTest, PlacesABitmapOfAnotherSizeAtTheTopLeftOfAWhitePicture) {
  struct Case {
    int width, height;
  };
  // 700 x 100 is cut off at column 632 and leaves white below row 99. With a width of 1, a row is
  // 3 bytes of pixels padded to 4, so the padding must be skipped.
  for (const Case c : {Case{100, 50}, Case{800, 300}, Case{700, 100}, Case{1, 237}}) {
    SCOPED_TRACE(testing::Message() << c.width << "x" << c.height);
    const QImage source = Gradient(c.width, c.height);
    QString error;
    ASSERT_TRUE(WriteDopplergram(source, Path("other.bmp"), error));
    const auto loaded = ReadDopplergram(Path("other.bmp"), QImage::Format_RGB32, error);
    ASSERT_TRUE(loaded.has_value()) << error.toStdString();
    ASSERT_EQ(loaded->size(), QSize(kPictureWidth, kPictureHeight));
    for (int y = 0; y < kPictureHeight; ++y)
      for (int x = 0; x < kPictureWidth; ++x) {
        const QRgb want = x < c.width && y < c.height ? source.pixel(x, y) : qRgb(255, 255, 255);
        // ASSERT stops at the first wrong pixel instead of reporting thousands.
        ASSERT_EQ(loaded->pixel(x, y), want) << x << "," << y;
      }
  }
}

TEST_F(FileTest, RefusesWhatIsNoReadableBitmap) {
  WriteAll(Path("text.bmp"), "This is a text file, renamed.\n");
  WriteAll(Path("empty.bmp"), QByteArray());
  Gradient(40, 30).save(Path("picture.png"), "PNG");
  QFile::rename(Path("picture.png"), Path("png.bmp"));
  // A header that promises 7000 x 7000 pixels (196 MB as the reader holds them) and holds none.
  QByteArray huge(54, '\0');
  auto* h = reinterpret_cast<uchar*>(huge.data());
  h[0] = 'B';
  h[1] = 'M';
  qToLittleEndian<quint32>(54, h + 10);
  qToLittleEndian<quint32>(40, h + 14);
  qToLittleEndian<quint32>(54 + 7000 * 7000 * 3, h + 2);
  qToLittleEndian<qint32>(7000, h + 18);
  qToLittleEndian<qint32>(7000, h + 22);
  qToLittleEndian<quint16>(1, h + 26);
  qToLittleEndian<quint16>(24, h + 28);
  WriteAll(Path("huge.bmp"), huge);
  // A whole picture cut short: at 100 kB, and by its last byte.
  QString error;
  ASSERT_TRUE(WriteDopplergram(Gradient(kPictureWidth, kPictureHeight), Path("whole.bmp"), error));
  const QByteArray whole = ReadAll(Path("whole.bmp"));
  WriteAll(Path("cut.bmp"), whole.left(100'000));
  WriteAll(Path("one-short.bmp"), whole.left(whole.size() - 1));
  // The same rows stored top-down (a negative height).
  QByteArray topDown = whole.left(whole.size() - 2);
  qToLittleEndian<qint32>(-kPictureHeight, reinterpret_cast<uchar*>(topDown.data()) + 22);
  WriteAll(Path("top-down-short.bmp"), topDown);
  // Headers cut short: within the info header, and a header size that no file of 27 bytes holds.
  WriteAll(Path("header-short.bmp"), whole.left(40));
  WriteAll(Path("odd-header.bmp"),
           QByteArray::fromHex("424d0000007272727272" "4d007272727272724200" "4dff010020002d"));
  // Headers of 9 and 43 bytes, which no bitmap has (43: "40 or more" let it through, and
  // the reader showed stray memory).
  WriteAll(Path("nine-byte-header.bmp"),
           QByteArray::fromHex("424d000000423e4d0000" "008b8aff090000004d00" "42ff010020002d"));
  WriteAll(Path("43-byte-header.bmp"),
           QByteArray::fromHex("424d0000000000000000000000002b0000007a0000ff0100200000000000000000"
                               "000000000000000000000000000000000000000000000000"));
  // A header of an allowed size that names a compression no bitmap has, its data far past
  // the file's end (the File > Open fuzzer's find: two reads showed different pixels).
  WriteAll(Path("odd-compression.bmp"),
           QByteArray::fromHex("424d0000000004610001ba00000a34000000010000e60100100000eaeaeaea424d"
                               "0000000000000001eae2000040005800000036ffffffffffffffffffffffffffff"
                               "ffff0000000940eafa53eaea"));
  ASSERT_TRUE(ReadDopplergram(Path("whole.bmp"), QImage::Format_RGB32, error).has_value())
      << error.toStdString();

  for (const char* name :
       {"text.bmp", "empty.bmp", "png.bmp", "huge.bmp", "missing.bmp", "cut.bmp", "one-short.bmp",
        "top-down-short.bmp", "header-short.bmp", "odd-header.bmp", "nine-byte-header.bmp",
        "43-byte-header.bmp", "odd-compression.bmp"}) {
    SCOPED_TRACE(name);
    QString error;
    EXPECT_FALSE(ReadDopplergram(Path(name), QImage::Format_RGB32, error).has_value());
    EXPECT_TRUE(error.contains(name)) << error.toStdString();
  }
}

TEST_F(FileTest, AFileEndingInsideTheInfoHeaderIsCutShortOfTheWholeHeader) {
  // Past the width and height but before the compression and image size fields: nothing
  // past the file's end is read, and the header the file names is what it lacks.
  QString error;
  ASSERT_TRUE(WriteDopplergram(Gradient(kPictureWidth, kPictureHeight), Path("whole.bmp"), error));
  const QByteArray whole = ReadAll(Path("whole.bmp"));
  for (const int size : {26, 30, 37}) {
    const QString name = Path(QStringLiteral("short-%1.bmp").arg(size));
    WriteAll(name, whole.left(size));
    EXPECT_FALSE(ReadDopplergram(name, QImage::Format_RGB32, error).has_value()) << size;
    EXPECT_EQ(error.toStdString(),
              QStringLiteral("Cannot load %1: the file is cut short (%2 bytes, its header needs 54)")
                  .arg(name)
                  .arg(size)
                  .toStdString());
  }
}

TEST(FitPicture, KeepsAPictureOfTheRightSizeAsItIs) {
  const QImage source = Gradient(kPictureWidth, kPictureHeight, QImage::Format_ARGB32);
  const QImage fitted = FitPicture(source, QImage::Format_RGB888);
  EXPECT_EQ(fitted.format(), QImage::Format_RGB888);
  EXPECT_EQ(fitted, source.convertToFormat(QImage::Format_RGB888));
}

TEST(CommentAccepts, RefusesPrintableCharactersOnceTheTextIsWiderThan280Pixels) {
  const QFont font;
  const QFontMetrics metrics(font);
  // Grown by the font's own metrics, so the test doesn't depend on which font the system gives.
  // The loop ends with the longest run of 'M' that still fits.
  QString text;
  while (metrics.horizontalAdvance(text + 'M') <= kCommentMaxWidth) text += 'M';
  ASSERT_LE(metrics.horizontalAdvance(text), kCommentMaxWidth);
  // Measured before the new character: one more still goes in.
  EXPECT_TRUE(CommentAccepts(text, QChar('M'), font));
  // This is the character accepted above; with it the text is over the width.
  text += 'M';
  ASSERT_GT(metrics.horizontalAdvance(text), kCommentMaxWidth);
  EXPECT_FALSE(CommentAccepts(text, QChar('M'), font));
  EXPECT_FALSE(CommentAccepts(text, QChar(' '), font));
  // Control characters such as backspace must pass even when the text is too wide, or it could no
  // longer be shortened.
  for (const char control : {'\b', '\r', '\x1b', '\x01'})
    EXPECT_TRUE(CommentAccepts(text, QChar(control), font)) << int(control);
  EXPECT_TRUE(CommentAccepts(QString(), QChar('a'), font));
}

}  // namespace
}  // namespace shell
