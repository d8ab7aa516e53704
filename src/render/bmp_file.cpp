/*
 * Writes a grey picture as an uncompressed 24-bit bitmap. The headers are built in memory and
 * written first, then each row is asked for, spread to three equal bytes a pixel and written
 * before the next, so one row at a time is held. The file size has to be known at the start
 * because the header carries it, and a picture too large for that field is refused before the
 * device is touched.
 */
#include "bmp_file.h"

#include <QImage>
#include <vector>

namespace cli {
namespace {

constexpr std::uint32_t kHeaderBytes = 14 + 40;  // file header, BITMAPINFOHEADER

// Rows are padded to a multiple of four bytes: 5 pixels take 15 bytes and are stored as 16.
std::uint64_t RowBytes(std::uint64_t width) { return (width * 3 + 3) / 4 * 4; }

// Low byte first, by shifts, so the result does not depend on the host's byte order.
void Put16(std::vector<std::uint8_t>& b, std::uint32_t v) {
  b.push_back(static_cast<std::uint8_t>(v));
  b.push_back(static_cast<std::uint8_t>(v >> 8));
}

void Put32(std::vector<std::uint8_t>& b, std::uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}

}  // namespace

std::uint64_t BmpFileSize(std::uint64_t width, std::uint64_t height) {
  return kHeaderBytes + RowBytes(width) * height;
}

bool WriteGreyBmpRows(int width, int height, const GreyRows& rows, QIODevice& out, std::string& error) {
  const std::uint64_t size = BmpFileSize(static_cast<std::uint64_t>(width), static_cast<std::uint64_t>(height));
  // The size field has 32 bits; past this check the narrowing casts and the 32-bit product for the
  // image size below cannot overflow.
  if (size > 0xFFFFFFFFu) {
    error = "too large for a bitmap";
    return false;
  }
  const auto rowBytes = static_cast<std::uint32_t>(RowBytes(static_cast<std::uint64_t>(width)));
  std::vector<std::uint8_t> head;
  head.push_back('B');
  head.push_back('M');
  Put32(head, static_cast<std::uint32_t>(size));
  Put32(head, 0);  // reserved
  Put32(head, kHeaderBytes);
  Put32(head, 40);
  Put32(head, static_cast<std::uint32_t>(width));
  Put32(head, static_cast<std::uint32_t>(height));  // positive: bottom row first
  Put16(head, 1);                                   // planes
  Put16(head, 24);                                  // bits a pixel
  Put32(head, 0);                                   // no compression
  Put32(head, rowBytes * static_cast<std::uint32_t>(height));
  // The resolution a new picture has, as the bitmap writer of File > Save puts it.
  const QImage fresh(1, 1, QImage::Format_RGB888);
  Put32(head, static_cast<std::uint32_t>(fresh.dotsPerMeterX()));
  Put32(head, static_cast<std::uint32_t>(fresh.dotsPerMeterY()));
  Put32(head, 0);  // colours used
  Put32(head, 0);  // important colours
  std::vector<std::uint8_t> grey(static_cast<std::size_t>(width));
  // Zeroed once: the pixel loop never touches the padding after 3 * width, so it stays zero in
  // each row.
  std::vector<std::uint8_t> line(rowBytes, 0);
  bool ok = out.write(reinterpret_cast<const char*>(head.data()), static_cast<qint64>(head.size())) ==
            static_cast<qint64>(head.size());
  // A short write ends the loop, and the rows above are then not asked for.
  for (int y = height - 1; ok && y >= 0; --y) {
    rows(y, grey.data());
    for (int x = 0; x < width; ++x) {
      const std::uint8_t g = grey[static_cast<std::size_t>(x)];
      line[3 * static_cast<std::size_t>(x)] = g;
      line[3 * static_cast<std::size_t>(x) + 1] = g;
      line[3 * static_cast<std::size_t>(x) + 2] = g;
    }
    ok = out.write(reinterpret_cast<const char*>(line.data()), rowBytes) == rowBytes;
  }
  if (!ok) error = out.errorString().toStdString();
  return ok;
}

}  // namespace cli
