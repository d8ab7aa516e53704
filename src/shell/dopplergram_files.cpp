#include "dopplergram_files.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImageReader>
#include <QImageWriter>
#include <QLocale>
#include <QPainter>
#include <QtEndian>
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <string_view>
#include <utility>

#include "dialogs.h"
#include "dopplergram.h"
#include "number_text.h"
#include "picture_font.h"
#include "whole_file.h"
#include "title_strip.h"

namespace shell {

namespace {

constexpr char kBitmapFormat[] = "bmp";
constexpr char kBitmapFilter[] = "bitmap (*.bmp)";

bool Paintable(QImage::Format format) {
  return format != QImage::Format_Invalid && format != QImage::Format_Mono &&
         format != QImage::Format_MonoLSB && format != QImage::Format_Indexed8;
}

// Bitmap headers: the file header, then an info header (40 bytes or more) or, in old files,
// a core header (12 bytes).
constexpr qint64 kFileHeaderSize = 14;  // [bytes]
constexpr qint64 kInfoHeaderEnd = 54;   // [bytes] from the file's start
constexpr quint32 kCoreHeaderSize = 12;
constexpr quint32 kInfoHeaderSize = 40;
constexpr quint32 kUncompressed = 0;  // BI_RGB
constexpr quint32 kBitFields = 3;     // BI_BITFIELDS: uncompressed rows too
constexpr quint32 kAlphaBitFields = 6;

// The sizes a bitmap's header after the file header has: the core header (12 bytes), the
// info header (40), its versions with colour masks (52, 56), the OS/2 one (64), and the
// version 4 and 5 headers (108, 124).
constexpr quint32 kHeaderSizes[] = {kCoreHeaderSize, kInfoHeaderSize, 52, 56, 64, 108, 124};

// The size of the header after the file header, when the file names one that no bitmap has:
// Qt's reader takes any size from 40 up and makes a picture of whatever memory it finds.
std::optional<quint32> UnknownHeaderSize(const QByteArray& head) {
  const auto* h = reinterpret_cast<const uchar*>(head.constData());
  if (head.size() < 18 || h[0] != 'B' || h[1] != 'M') return std::nullopt;
  const quint32 headerSize = qFromLittleEndian<quint32>(h + 14);
  if (std::find(std::begin(kHeaderSizes), std::end(kHeaderSizes), headerSize) !=
      std::end(kHeaderSizes))
    return std::nullopt;
  return headerSize;
}

// The compression an info header names when no bitmap has it (BI_RGB 0, RLE8 1, RLE4 2,
// BI_BITFIELDS 3 and BI_ALPHABITFIELDS 6 are read; the JPEG and PNG kinds are not bitmaps of
// ours): Qt's reader takes such a file and makes a picture of memory it never wrote.
std::optional<quint32> UnknownCompression(const QByteArray& head) {
  const auto* h = reinterpret_cast<const uchar*>(head.constData());
  if (head.size() < 34 || h[0] != 'B' || h[1] != 'M') return std::nullopt;
  if (qFromLittleEndian<quint32>(h + 14) == kCoreHeaderSize) return std::nullopt;
  const quint32 compression = qFromLittleEndian<quint32>(h + 30);
  for (const quint32 known : {kUncompressed, 1u, 2u, kBitFields, kAlphaBitFields})
    if (compression == known) return std::nullopt;
  return compression;
}

// Where the pixel data ends [bytes from the file's start] as the headers say; nullopt when
// they do not say (no bitmap, or compressed data without a size), which the reader judges.
std::optional<qint64> BitmapDataEnd(const QByteArray& head) {
  const auto* h = reinterpret_cast<const uchar*>(head.constData());
  if (head.size() < 26 || h[0] != 'B' || h[1] != 'M') return std::nullopt;
  const qint64 dataOffset = qFromLittleEndian<quint32>(h + 10);
  const quint32 headerSize = qFromLittleEndian<quint32>(h + 14);
  qint64 width = 0, height = 0, bitsPerPixel = 0;
  quint32 compression = kUncompressed, imageSize = 0;
  if (headerSize == kCoreHeaderSize) {
    width = qFromLittleEndian<quint16>(h + 18);
    height = qFromLittleEndian<quint16>(h + 20);
    bitsPerPixel = qFromLittleEndian<quint16>(h + 24);
  } else if (headerSize >= kInfoHeaderSize && head.size() < kInfoHeaderEnd) {
    // Not even the header it names is there: the reader would make a picture of nothing.
    return kFileHeaderSize + qint64(headerSize);
  } else if (headerSize >= kInfoHeaderSize) {
    width = std::llabs(qFromLittleEndian<qint32>(h + 18));
    height = std::llabs(qFromLittleEndian<qint32>(h + 22));  // negative: rows top-down
    bitsPerPixel = qFromLittleEndian<quint16>(h + 28);
    compression = qFromLittleEndian<quint32>(h + 30);
    imageSize = qFromLittleEndian<quint32>(h + 34);
  } else {
    return std::nullopt;
  }
  const qint64 headerEnd = kFileHeaderSize + qint64(headerSize);
  if (compression != kUncompressed && compression != kBitFields && compression != kAlphaBitFields) {
    if (imageSize == 0) return headerEnd;
    return std::max(headerEnd, dataOffset + imageSize);
  }
  // Rows of whole 32-bit words; a header that promises more than any file holds says so.
  const qint64 rowBytes = (width * bitsPerPixel + 31) / 32 * 4;
  if (rowBytes > 0 && height > (std::numeric_limits<qint64>::max() - dataOffset) / rowBytes)
    return std::numeric_limits<qint64>::max();
  return std::max(headerEnd, dataOffset + rowBytes * height);
}

}  // namespace

QString TitleLine(const QDateTime& now, const QString& cfreqText, double sampleRate,
                  const QString& comment) {
  return analysis::TitleLine(now, cfreqText, sampleRate, comment);
}

void DrawTitle(QImage& picture, const QString& line, const QFont& font) {
  analysis::DrawTitle(picture, kTitleStrip, line, font);
}

bool WriteDopplergram(const QImage& picture, const QString& fileName, QString& error) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, kBitmapFormat);
  // 24 bits a pixel: the writer keeps RGB888 as it is.
  if (!writer.write(picture.convertToFormat(QImage::Format_RGB888))) {
    error = QStringLiteral("Cannot write %1: %2").arg(fileName, writer.errorString());
    return false;
  }
  // Replaced whole: a write that fails leaves the old bitmap as it was (only a regular file
  // is replaced, so a FIFO cannot hold the window in open()).
  if (const auto why = platform::WriteWholeFile(
          fileName.toStdString(), std::string_view(bytes.constData(), static_cast<std::size_t>(bytes.size())))) {
    error = QStringLiteral("Cannot write %1: %2").arg(fileName, QString::fromStdString(*why));
    return false;
  }
  return true;
}

std::optional<QImage> ReadDopplergram(const QString& fileName, QImage::Format format,
                                      QString& error) {
  if (!QFileInfo(fileName).isFile()) {
    error = QStringLiteral("Cannot load %1: file not found").arg(fileName);
    return std::nullopt;
  }
  QImageReader reader(fileName, kBitmapFormat);
  // Only the content decides: a file named .bmp that holds something else is refused.
  reader.setAutoDetectImageFormat(false);
  reader.setDecideFormatFromContent(false);
  const QSize size = reader.size();
  const qint64 bytes = qint64(size.width()) * size.height() * 4;  // as the reader allocates
  if (reader.allocationLimit() > 0 && bytes > qint64(reader.allocationLimit()) * 1024 * 1024) {
    error = QStringLiteral("Cannot load %1: a picture of %2 x %3 pixels is too large")
                .arg(fileName)
                .arg(size.width())
                .arg(size.height());
    return std::nullopt;
  }
  // The reader fills the rows of a file cut short with black instead of refusing it.
  QFile file(fileName);
  if (file.open(QIODevice::ReadOnly)) {
    const QByteArray head = file.read(kInfoHeaderEnd);
    if (const auto headerSize = UnknownHeaderSize(head)) {
      error = QStringLiteral("Cannot load %1 as a bitmap: a header of %2 bytes is not one")
                  .arg(fileName)
                  .arg(*headerSize);
      return std::nullopt;
    }
    if (const auto compression = UnknownCompression(head)) {
      error = QStringLiteral("Cannot load %1 as a bitmap: a compression of %2 is not one")
                  .arg(fileName)
                  .arg(*compression);
      return std::nullopt;
    }
    const auto end = BitmapDataEnd(head);
    if (end && file.size() < *end) {
      error =
          QStringLiteral("Cannot load %1: the file is cut short (%2 bytes, its header needs %3)")
              .arg(fileName)
              .arg(file.size())
              .arg(*end);
      return std::nullopt;
    }
  }
  QImage image;
  if (!reader.read(&image) || image.isNull()) {
    error = QStringLiteral("Cannot load %1 as a bitmap: %2").arg(fileName, reader.errorString());
    return std::nullopt;
  }
  return FitPicture(image, format);
}

QImage FitPicture(const QImage& source, QImage::Format format) {
  if (source.width() == kPictureWidth && source.height() == kPictureHeight)
    return source.convertToFormat(format);
  const QImage::Format canvasFormat = Paintable(format) ? format : QImage::Format_RGB32;
  QImage picture(kPictureWidth, kPictureHeight, canvasFormat);
  picture.fill(Qt::white);
  {
    QPainter painter(&picture);
    painter.drawImage(QPoint(0, 0), source);
  }
  return canvasFormat == format ? picture : picture.convertToFormat(format);
}

bool CommentAccepts(const QString& text, QChar key, const QFont& font) {
  if (key.unicode() < 32) return true;
  return QFontMetrics(font).horizontalAdvance(text) <= kCommentMaxWidth;
}

std::optional<QImage> OpenDopplergram(Ui& ui, QImage::Format format,
                                      const std::function<void(bool)>& SetPaused) {
  const QString name =
      ui.GetOpenFileName(QStringLiteral("Load Dopplergram"), QString::fromLatin1(kBitmapFilter),
                         QStringLiteral("bmp"));
  if (name.isEmpty()) return std::nullopt;
  SetPaused(true);
  QString error;
  auto picture = ReadDopplergram(name, format, error);
  if (!picture) ui.ErrorBox(error);
  return picture;
}

bool SaveDopplergram(Ui& ui, const QImage& live, const std::function<QString()>& titleLine,
                     const std::function<void(const QImage&)>& keep) {
  const QString name = ui.GetSaveFileName(QStringLiteral("Save Dopplergram"),
                                          QString::fromLatin1(kBitmapFilter), QString());
  if (name.isEmpty()) return false;
  QImage picture = live;
  DrawTitle(picture, titleLine(), analysis::PictureFont());
  keep(picture);
  QString error;
  if (!WriteDopplergram(picture, name, error)) ui.ErrorBox(error);
  return true;
}

void CommentKeyPress(Ui& ui, const QString& text, QChar& key) {
  if (CommentAccepts(text, key, analysis::PictureFont())) return;
  key = QChar(0);
  ui.Beep();
}

}  // namespace shell
