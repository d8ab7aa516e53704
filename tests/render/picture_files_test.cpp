// Picture files written a row at a time from stored columns: the same pixels, and for a bitmap
// the same bytes, as the picture drawn whole and saved, across the blocks the columns are
// stored in, with hour labels over those blocks' edges, the scale and the title.

#include "picture_files.h"

#include <gtest/gtest.h>

#include <QBuffer>
#include <QDateTime>
#include <QFile>
#include <QFontMetrics>
#include <QImageWriter>
#include <QTemporaryDir>
#include <algorithm>
#include <vector>

#include "dopplergram.h"
#include "number_text.h"
#include "picture_font.h"
#include "title_strip.h"

namespace cli {
namespace {

constexpr platform::Micros kStart = 1'798'070'400'000'000;  // 2026-12-24T00:00:00Z
constexpr platform::Micros kTick = 1'250'000;

Column ColumnAt(int x, bool label) {
  Column c;
  // Every pixel its own value, so that one out of place shows.
  for (int y = 0; y < kColumnRows; ++y) c.Rows[static_cast<std::size_t>(y)] = static_cast<std::uint8_t>((x * 7 + y * 13) % 251);
  c.Utc = kStart + x * kTick;
  c.TimeOfDay = static_cast<double>(x) * 1.25 / 86400.0;
  c.HourLabel = label;
  c.Tuning = {1234.5, 1, 0};
  c.Tick = static_cast<std::uint64_t>(x);
  return c;
}

// The picture as it was drawn whole: columns, the labels left of their ticks, the scale, the
// title over the whole width, which is at least the title's.
QImage Whole(int columns, const std::vector<int>& labels, const PictureSettings& settings) {
  const QDateTime when = QDateTime::fromMSecsSinceEpoch(kStart / 1000, Qt::OffsetFromUTC, 0);
  const QString line = analysis::TitleLine(when, QString::fromStdString(texts::FixedForm(1234.5)),
                                           50.0, QString::fromStdString(settings.Comment));
  const int width =
      std::max(columns + (settings.Axis ? kAxisWidth : 0),
               2 * analysis::kTitleOrigin.x() + QFontMetrics(analysis::PictureFont()).horizontalAdvance(line));
  QImage image(width, analysis::kImage1Height, QImage::Format_Grayscale8);
  image.fill(255);
  for (int x = 0; x < columns; ++x) {
    const Column c = ColumnAt(x, false);
    for (int y = 0; y < kColumnRows; ++y) image.scanLine(y)[x] = c.Rows[static_cast<std::size_t>(y)];
  }
  for (const int x : labels) analysis::DrawHourLabel(image, x, ColumnAt(x, true).TimeOfDay);
  if (settings.Axis) DrawFrequencyScale(image, columns, ColumnAt(columns - 1, false).Tuning);
  analysis::DrawTitle(image, QRect(0, analysis::kTitleStripTop, width, analysis::kImage1Height - analysis::kTitleStripTop),
                      line, analysis::PictureFont());
  return image;
}

TEST(PictureFiles, WrittenRowByRowTheyAreThePictureDrawnWhole) {
  QTemporaryDir dir;
  ASSERT_TRUE(dir.isValid());
  struct Case {
    const char* name;
    int columns;
    std::vector<int> labels;
    bool axis;
  };
  const Case cases[] = {
      // Labels over the first block's edge (4096), at the very left (cut off), two on top of
      // each other, one at the last column; fewer columns than the title needs.
      {"three blocks, labels and scale", 9000, {3, 4100, 4110, 8999}, true},
      {"less than a block, no scale", 300, {150}, false},
      {"narrower than the title, with the scale", 40, {20}, true},
  };
  for (const Case& c : cases) {
    PictureSettings settings;
    settings.Axis = c.axis;
    settings.Comment = "a comment to see";
    const QImage whole = Whole(c.columns, c.labels, settings);
    for (const char* ext : {".png", ".bmp"}) {
      const std::string path = dir.filePath(QStringLiteral("p")).toStdString() + ext;
      PictureFiles files(path, settings, 0);
      for (int x = 0; x < c.columns; ++x)
        files.Add(ColumnAt(x, std::find(c.labels.begin(), c.labels.end(), x) != c.labels.end()));
      ASSERT_EQ(files.Finish(), std::vector<std::string>{path});
      const QImage written(QString::fromStdString(path));
      ASSERT_EQ(written.size(), whole.size()) << c.name << ext;
      for (int y = 0; y < whole.height(); ++y)
        for (int x = 0; x < whole.width(); ++x)
          ASSERT_EQ(qGray(written.pixel(x, y)), whole.constScanLine(y)[x]) << c.name << ext << " at " << x << "," << y;
      if (std::string(ext) == ".bmp") {
        // As File > Save's writer makes it, to the byte.
        QBuffer saved;
        saved.open(QIODevice::WriteOnly);
        ASSERT_TRUE(QImageWriter(&saved, "bmp").write(whole.convertToFormat(QImage::Format_RGB888)));
        QFile file(QString::fromStdString(path));
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_EQ(file.readAll(), saved.data()) << c.name;
      }
    }
    // Nothing of the stored columns is left beside the pictures.
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden).size(), 2) << c.name;
  }
}

}  // namespace
}  // namespace cli
