#pragma once
// Columns into picture files: as wide as the columns need, or one file per UTC hour or day;
// the hour labels, the title strip and the optional frequency scale drawn on; PNG or 24-bit
// BMP by the name's extension, written beside the name and renamed when complete.

#include <QString>
#include <cstdint>
#include <string>
#include <vector>

#include "column_renderer.h"
#include "render.h"

class QImage;

namespace cli {

inline constexpr int kAxisWidth = 56;  // [px] the frequency scale right of the columns

enum class PictureFormat { Png, Bmp };

// The format an output name asks for; throws RenderError for any other extension.
PictureFormat FormatOf(const std::string& path);
// NAME.ext with the UTC hour or day of `utc`: NAME-2026-12-24T13Z.ext, NAME-2026-12-24.ext.
std::string SplitName(const std::string& path, Split split, platform::Micros utc);
// Writes image under path as the format, through a temporary file renamed at the end.
void WritePicture(const QImage& image, const std::string& path, PictureFormat format);

class PictureFiles final : public ColumnSink {
 public:
  // offsetMinutes: the recorder's local time minus UTC, for the title's date and time.
  PictureFiles(std::string output, const PictureSettings& settings, int offsetMinutes);

  void Add(const Column& column) override;
  // Room for about this many columns, so that a long picture is not copied as it grows.
  void Reserve(std::uint64_t columns);
  // Writes the last picture; the files written, in order.
  std::vector<std::string> Finish();

 private:
  std::int64_t PeriodOf(platform::Micros utc) const;
  void WriteCurrent();
  QImage Compose() const;

  std::string output_;
  PictureFormat format_;
  PictureSettings settings_;
  int offsetMinutes_;

  std::vector<std::uint8_t> rows_;  // kColumnRows bytes per column, column after column
  struct Label {
    int x;
    double TimeOfDay;
  };
  std::vector<Label> labels_;
  Column first_;  // the picture's first and last column (times, tuning)
  Column last_;
  std::int64_t period_ = 0;
  std::vector<std::string> written_;
};

}  // namespace cli
