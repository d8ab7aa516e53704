// libFuzzer target: any bytes as the file given to File > Open.
//   - The open gives a picture of exactly 632 x 237 pixels in the format asked for, or an
//     error that names the file; never anything else.
//   - A file that Qt's own reader takes as a bitmap of a size it can allocate is not
//     refused unless its header promises more bytes than it holds (a file cut short) or is
//     of a size no bitmap header has, and
//     its top-left pixel lands at the picture's top left.

#include <unistd.h>

#include <QFile>
#include <QImageReader>
#include <cstddef>
#include <cstdint>
#include <string>

#include "dopplergram_files.h"
#include "fuzz_input.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const QString tmp = qEnvironmentVariable("TMPDIR", QStringLiteral("/tmp"));
  const QString path = QStringLiteral("%1/bitmap_fuzz_%2.bmp").arg(tmp).arg(::getpid());
  {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate)) return 0;
    file.write(reinterpret_cast<const char*>(data), static_cast<qint64>(size));
  }
  QString error;
  const auto picture = shell::ReadDopplergram(path, QImage::Format_RGB32, error);
  if (picture) {
    fuzz::Require(picture->width() == shell::kPictureWidth);
    fuzz::Require(picture->height() == shell::kPictureHeight);
    fuzz::Require(picture->format() == QImage::Format_RGB32);
  } else {
    fuzz::Require(error.contains(path));
  }

  // From the same file: Qt's reader seeks differently in a buffer than in a file.
  QImageReader reader(path, "bmp");
  reader.setAutoDetectImageFormat(false);
  reader.setDecideFormatFromContent(false);
  const QSize s = reader.size();
  const bool allocatable = qint64(s.width()) * s.height() * 4 <= 128ll * 1024 * 1024;
  QImage direct;
  if (allocatable && reader.read(&direct) && !direct.isNull()) {
    // Qt's reader fills a file cut short with black, and takes headers of sizes no bitmap
    // has; the open refuses both instead.
    if (!picture) {
      fuzz::Require(error.contains(QStringLiteral("cut short")) ||
                    error.contains(QStringLiteral("is not one")));
    } else if (!direct.hasAlphaChannel()) {
      // (A picture of another size is painted onto white, which blends a transparent
      // pixel: only opaque ones are compared.)
      const QRgb expected = direct.convertToFormat(QImage::Format_RGB32).pixel(0, 0);
      fuzz::Require(picture->pixel(0, 0) == (expected | 0xFF000000u));
    }
  }
  QFile::remove(path);
  return 0;
}
