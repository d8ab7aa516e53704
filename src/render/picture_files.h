#pragma once
// Columns into picture files: as wide as the columns need, or one file per UTC hour or day;
// the hour labels, the title strip and the optional frequency scale drawn on; PNG or 24-bit
// BMP by the name's extension, written beside the name and renamed when complete.
//
// The picture is never held whole: the columns go, a block at a time turned into rows, into
// a temporary file beside the output, and at the end the picture file is written a row at a
// time from it, with the labels, scale and title (each drawn once, small) laid over. Memory
// stays the same whatever the recording's length.

#include <QImage>
#include <QString>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "column_renderer.h"
#include "render.h"

class QTemporaryFile;

namespace cli {

inline constexpr int kAxisWidth = 56;  // [px] the frequency scale right of the columns

enum class PictureFormat { Png, Bmp };

// The frequency scale for a tuning, drawn with its line at column `left` (kAxisWidth wide).
void DrawFrequencyScale(QImage& image, int left, const dsplink::LogTuning& tuning);
// The format an output name asks for; throws RenderError for any other extension.
PictureFormat FormatOf(const std::string& path);
// NAME.ext with the UTC hour or day of `utc`: NAME-2026-12-24T13Z.ext, NAME-2026-12-24.ext.
std::string SplitName(const std::string& path, Split split, platform::Micros utc);
// Writes image under path as the format, through a temporary file renamed at the end.
void WritePicture(const QImage& image, const std::string& path, PictureFormat format);
// The widest picture a file of the format holds [px]: PNG as far as the PNG library writes
// and reads by default, BMP as far as its 32-bit file size goes.
std::uint64_t MaxPictureWidth(PictureFormat format);
// Throws RenderError, before any work, when a picture of about `columns` columns (and the
// scale, when asked for) would not fit in one file of the output's format.
void CheckPictureFits(std::uint64_t columns, const std::string& output, const PictureSettings& settings);

class PictureFiles final : public ColumnSink {
 public:
  // offsetMinutes: the recorder's local time minus UTC, for the title's date and time.
  PictureFiles(std::string output, const PictureSettings& settings, int offsetMinutes);
  ~PictureFiles() override;

  void Add(const Column& column) override;
  // Writes the last picture; the files written, in order.
  std::vector<std::string> Finish();

 private:
  // An hour label's box as drawn over the picture: opaque, at [left, left + width) x
  // [top, top + height); mask says which of its pixels the label covers.
  struct Patch {
    int left = 0, top = 0, width = 0, height = 0;
    std::vector<std::uint8_t> pixels, mask;
  };

  std::int64_t PeriodOf(platform::Micros utc) const;
  void AddLabel(int x, double timeOfDay);
  void TurnIntoTile();
  void StoreTile();
  void WriteCurrent();
  // Row y of the current picture, width_ pixels, into row.
  void ComposeRow(int y, std::uint8_t* row) const;

  std::string output_;
  PictureFormat format_;
  PictureSettings settings_;
  int offsetMinutes_;

  std::unique_ptr<QTemporaryFile> store_;  // the columns so far, a tile at a time as rows
  std::vector<std::uint8_t> tile_;         // the tile being filled: kColumnRows rows of kTile
  std::vector<std::uint8_t> turn_;         // its last columns as they came, column after column
  int turnColumns_ = 0;
  std::int64_t columns_ = 0;               // columns of the current picture
  std::int64_t stored_ = 0;                // of them, in the store
  std::vector<Patch> labels_;
  // While a picture is written: its width, its scale and its title strip.
  int width_ = 0;
  QImage axis_, title_;
  Column first_;  // the picture's first and last column (times, tuning)
  Column last_;
  std::int64_t period_ = 0;
  std::vector<std::string> written_;
};

}  // namespace cli
