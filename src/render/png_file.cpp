/*
 * Streams a grey picture through libpng, asking a callback for each row just before it is encoded,
 * so one row of buffer is enough. Bytes leave through WriteData. An error raised inside libpng
 * reaches OnError, which jumps back to the setjmp in WriteGreyPngRows, where the libpng structures
 * are released and false is returned.
 */
#include "png_file.h"

#include <png.h>

#include <csetjmp>
#include <cstring>
#include <vector>
#include <zlib.h>

namespace cli {
namespace {

// A fast zlib level: the pictures are mostly white and compress well even so.
constexpr int kZlibLevel = 3;

struct Sink {
  QIODevice* out;
  bool failed = false;
};

void WriteData(png_structp png, png_bytep data, png_size_t length) {
  auto* sink = static_cast<Sink*>(png_get_io_ptr(png));
  if (sink->out->write(reinterpret_cast<const char*>(data), static_cast<qint64>(length)) !=
      static_cast<qint64>(length)) {
    // Marks the fault as the device's, so that its own error text replaces this general one after
    // the jump.
    sink->failed = true;
    png_error(png, "write failed");
  }
}

// Does nothing, but must be passed: given no flush function, libpng uses its stdio one, which
// would take the Sink for a FILE.
void FlushData(png_structp) {}

void OnError(png_structp png, png_const_charp message) {
  auto* error = static_cast<std::string*>(png_get_error_ptr(png));
  // The first message wins. libpng requires that this handler never returns, hence the jump.
  if (error->empty()) *error = message;
  png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

}  // namespace

bool WriteGreyPngRows(int width, int height, const GreyRows& rows, QIODevice& out, std::string& error) {
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, &error, &OnError, &OnWarning);
  if (!png) {
    error = "out of memory";
    return false;
  }
  png_infop info = png_create_info_struct(png);
  Sink sink{&out};
  std::vector<std::uint8_t> row(static_cast<std::size_t>(width));
  if (!info || setjmp(png_jmpbuf(png))) {
    png_destroy_write_struct(&png, &info);
    if (sink.failed) error = out.errorString().toStdString();
    if (error.empty()) error = "PNG writer failed";
    return false;
  }
  png_set_write_fn(png, &sink, &WriteData, &FlushData);
  png_set_IHDR(png, info, static_cast<png_uint_32>(width), static_cast<png_uint_32>(height), 8,
               PNG_COLOR_TYPE_GRAY, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
               PNG_FILTER_TYPE_DEFAULT);
  // One filter for every row, none: the general adaptive choice is the writer's main cost.
  png_set_filter(png, PNG_FILTER_TYPE_BASE, PNG_FILTER_NONE);
  png_set_compression_level(png, kZlibLevel);
  png_write_info(png, info);
  for (int y = 0; y < height; ++y) {
    rows(y, row.data());
    png_write_row(png, row.data());
  }
  png_write_end(png, info);
  png_destroy_write_struct(&png, &info);
  return true;
}

bool WriteGreyPng(const QImage& image, QIODevice& out, std::string& error) {
  if (image.format() != QImage::Format_Grayscale8) {
    error = "not a grey picture";
    return false;
  }
  // QImage pads its scan lines to a multiple of four bytes: at width 70 a line takes 72, of which
  // 70 are copied.
  const auto width = static_cast<std::size_t>(image.width());
  return WriteGreyPngRows(
      image.width(), image.height(),
      [&](int y, std::uint8_t* row) { std::memcpy(row, image.constScanLine(y), width); }, out,
      error);
}

}  // namespace cli
