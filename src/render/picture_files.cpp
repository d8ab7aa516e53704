#include "picture_files.h"

#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QTemporaryFile>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>

#include <unistd.h>

#include "display_index.h"
#include "dopplergram.h"
#include "iso_time.h"
#include "number_text.h"
#include "picture_font.h"
#include "bmp_file.h"
#include "png_file.h"
#include "title_strip.h"
#include "whole_file_device.h"

namespace cli {
namespace {

using platform::kMicrosPerDay;
using platform::kMicrosPerSecond;
using platform::Micros;

constexpr Micros kMicrosPerHour = 3600 * kMicrosPerSecond;
constexpr int kTile = 4096;           // [columns] turned into rows and stored at a time
constexpr int kTurn = 64;             // [columns] turned into rows at a time
constexpr int kLabelRoom = 512;       // [px] wider than any hour label
constexpr int kTitleRoom = 4096;      // [px] wider than any title line
constexpr int kAxisTickLength = 4;    // [px]
constexpr int kAxisLabelGap = 2;      // [px] between tick and label
constexpr int kAxisMinRowsApart = 24;  // [rows] between labelled frequencies

std::string Lower(std::string s) {
  for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  return s;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

Micros FloorDiv(Micros a, Micros b) {
  return a / b - (a % b != 0 && (a < 0) != (b < 0));
}

}  // namespace

void DrawFrequencyScale(QImage& image, int left, const dsplink::LogTuning& tuning) {
  const double rate = 100.0 / static_cast<double>(1 << tuning.ScanWidthCode);
  const double rowsPerHz = 256.0 / rate;
  double step = 0.0;
  for (const double s : {0.1, 0.2, 0.25, 0.5, 1.0, 2.0, 2.5, 5.0, 10.0, 20.0, 25.0, 50.0}) {
    step = s;
    if (s * rowsPerHz >= kAxisMinRowsApart) break;
  }
  QPainter painter(&image);
  painter.setPen(Qt::black);
  const QFont font = analysis::PictureFont();
  painter.setFont(font);
  const QFontMetrics metrics(font);
  painter.drawLine(left, 0, left, analysis::kDisplayBins - 1);
  const double low = tuning.CentreFreq - analysis::kCentreIndex / rowsPerHz;
  const double high = tuning.CentreFreq + analysis::kCentreIndex / rowsPerHz;
  for (double f = std::ceil(low / step) * step; f <= high + 1e-9; f += step) {
    const int row = analysis::kDisplayBins - 1 -
                    static_cast<int>(std::lround(analysis::kCentreIndex + (f - tuning.CentreFreq) * rowsPerHz));
    if (row < 0 || row >= analysis::kDisplayBins) continue;
    painter.drawLine(left, row, left + kAxisTickLength, row);
    const QString text = QString::fromStdString(texts::GeneralForm(std::round(f / step) * step));
    const int top = std::clamp(row - metrics.height() / 2, 0, analysis::kBaselineRow - metrics.height());
    painter.drawText(QPoint(left + kAxisTickLength + kAxisLabelGap, top + metrics.ascent()), text);
  }
}

PictureFormat FormatOf(const std::string& path) {
  const std::string lower = Lower(path);
  if (EndsWith(lower, ".png")) return PictureFormat::Png;
  if (EndsWith(lower, ".bmp")) return PictureFormat::Bmp;
  throw RenderError("the output " + path + " must end in .png or .bmp");
}

std::string SplitName(const std::string& path, Split split, Micros utc) {
  const std::size_t dot = path.rfind('.');
  const std::string base = path.substr(0, dot);
  const std::string ext = dot == std::string::npos ? std::string() : path.substr(dot);
  const std::string iso = dsplink::FormatIsoTime(utc, 0);  // YYYY-MM-DDTHH:...
  if (split == Split::Hour) return base + "-" + iso.substr(0, 13) + "Z" + ext;
  if (split == Split::Day) return base + "-" + iso.substr(0, 10) + ext;
  return path;
}

namespace {

// Writes the picture, asked for a row at a time, under path as the format; the file is
// replaced whole at the end (a failure leaves the old one).
void WriteRows(int width, int height, const GreyRows& rows, const std::string& path, PictureFormat format) {
  WholeFileDevice file(path);
  if (file.Error()) throw RenderError("cannot write " + path + ": " + *file.Error());
  std::string error;
  const bool ok = format == PictureFormat::Png ? WriteGreyPngRows(width, height, rows, file, error)
                                               : WriteGreyBmpRows(width, height, rows, file, error);
  // The writer's own words for a failed write ("No space left on device").
  if (!ok) throw RenderError("cannot write " + path + ": " + file.Error().value_or(error));
  if (const auto why = file.Commit()) throw RenderError("cannot write " + path + ": " + *why);
}

}  // namespace

void WritePicture(const QImage& image, const std::string& path, PictureFormat format) {
  const QImage grey = image.convertToFormat(QImage::Format_Grayscale8);
  const auto width = static_cast<std::size_t>(grey.width());
  WriteRows(
      grey.width(), grey.height(),
      [&](int y, std::uint8_t* row) { std::memcpy(row, grey.constScanLine(y), width); }, path,
      format);
}

std::uint64_t MaxPictureWidth(PictureFormat format) {
  if (format == PictureFormat::Png) return kPngMaxSide;
  // The largest width whose bitmap stays within 2^32 - 1 bytes.
  std::uint64_t width = (0xFFFFFFFFull / analysis::kImage1Height) / 3;
  while (BmpFileSize(width, analysis::kImage1Height) > 0xFFFFFFFFull) --width;
  return width;
}

void CheckPictureFits(std::uint64_t columns, const std::string& output, const PictureSettings& settings) {
  if (settings.split != Split::None) return;  // a day at most, in each file
  const PictureFormat format = FormatOf(output);
  const std::uint64_t axis = settings.Axis ? kAxisWidth : 0;
  const std::uint64_t most = MaxPictureWidth(format);
  if (columns + axis <= most) return;
  // The fewest columns a tick that would do: a power of two, as --interval takes.
  const std::uint64_t ticks = columns * settings.SampleInterval;
  std::uint64_t interval = settings.SampleInterval;
  while (interval < 32768 && ticks / interval + 1 + axis > most) interval *= 2;
  throw RenderError("the picture would be " + std::to_string(columns + axis) +
                    " pixels wide, more than " + (format == PictureFormat::Png ? "a PNG file" : "a bitmap") +
                    " holds (" + std::to_string(most) + "): split it with --split day, or draw a column every " +
                    std::to_string(interval) + " ticks with --interval " + std::to_string(interval));
}

PictureFiles::PictureFiles(std::string output, const PictureSettings& settings, int offsetMinutes)
    : output_(std::move(output)),
      format_(FormatOf(output_)),
      settings_(settings),
      offsetMinutes_(offsetMinutes) {}

PictureFiles::~PictureFiles() = default;

std::int64_t PictureFiles::PeriodOf(Micros utc) const {
  switch (settings_.split) {
    case Split::Hour:
      return FloorDiv(utc, kMicrosPerHour);
    case Split::Day:
      return FloorDiv(utc, kMicrosPerDay);
    case Split::None:
      break;
  }
  return 0;
}

void PictureFiles::Add(const Column& column) {
  const std::int64_t period = PeriodOf(column.Utc);
  if (columns_ > 0 && period != period_) {
    // The new hour's label ends left of its tick: on the last columns of the picture before.
    if (column.HourLabel) AddLabel(static_cast<int>(columns_), column.TimeOfDay);
    WriteCurrent();
  }
  if (columns_ == 0) {
    first_ = column;
    period_ = period;
    if (!store_) {
      // Beside the output, where the picture goes anyway (a temporary directory may be memory).
      const QFileInfo info(QString::fromStdString(output_));
      store_ = std::make_unique<QTemporaryFile>(info.absolutePath() + QStringLiteral("/.quenmark-columns-XXXXXX"));
      if (!store_->open())
        throw RenderError("cannot write in " + info.absolutePath().toStdString() + ": " +
                          store_->errorString().toStdString());
      tile_.assign(static_cast<std::size_t>(kColumnRows) * kTile, 255);
      turn_.resize(static_cast<std::size_t>(kColumnRows) * kTurn);
    }
  }
  // Into the tile as rows, kTurn columns at a time so that both sides stay in cache.
  std::copy(column.Rows.begin(), column.Rows.end(),
            turn_.begin() + static_cast<std::ptrdiff_t>(turnColumns_) * kColumnRows);
  ++columns_;
  if (++turnColumns_ == kTurn) TurnIntoTile();
  if (columns_ - stored_ == kTile) StoreTile();
  if (column.HourLabel) AddLabel(static_cast<int>(columns_ - 1), column.TimeOfDay);
  last_ = column;
}

void PictureFiles::AddLabel(int x, double timeOfDay) {
  // The label drawn on two scratch pictures, one black and one white: where they agree, it
  // covers the picture.
  QImage black(kLabelRoom, kColumnRows, QImage::Format_Grayscale8);
  QImage white(kLabelRoom, kColumnRows, QImage::Format_Grayscale8);
  black.fill(0);
  white.fill(255);
  analysis::DrawHourLabel(black, kLabelRoom, timeOfDay);
  analysis::DrawHourLabel(white, kLabelRoom, timeOfDay);
  int left = kLabelRoom, right = 0, top = kColumnRows, bottom = 0;
  for (int y = 0; y < kColumnRows; ++y) {
    const std::uint8_t* b = black.constScanLine(y);
    const std::uint8_t* w = white.constScanLine(y);
    for (int i = 0; i < kLabelRoom; ++i) {
      if (b[i] != w[i]) continue;
      left = std::min(left, i);
      right = std::max(right, i + 1);
      top = std::min(top, y);
      bottom = std::max(bottom, y + 1);
    }
  }
  if (right <= left) return;
  Patch patch;
  patch.left = x - kLabelRoom + left;
  patch.top = top;
  patch.width = right - left;
  patch.height = bottom - top;
  for (int y = top; y < bottom; ++y) {
    const std::uint8_t* b = black.constScanLine(y);
    const std::uint8_t* w = white.constScanLine(y);
    for (int i = left; i < right; ++i) {
      patch.pixels.push_back(w[i]);
      patch.mask.push_back(b[i] == w[i] ? 1 : 0);
    }
  }
  labels_.push_back(std::move(patch));
}

void PictureFiles::TurnIntoTile() {
  const auto x0 = static_cast<std::size_t>((columns_ - turnColumns_ - stored_) % kTile);
  for (int y = 0; y < kColumnRows; ++y) {
    std::uint8_t* line = tile_.data() + static_cast<std::size_t>(y) * kTile + x0;
    const std::uint8_t* src = turn_.data() + y;
    for (int x = 0; x < turnColumns_; ++x, src += kColumnRows) line[x] = *src;
  }
  turnColumns_ = 0;
}

void PictureFiles::StoreTile() {
  if (turnColumns_ > 0) TurnIntoTile();
  // Each tile takes kColumnRows x kTile bytes in the store, the last one too.
  const auto bytes = static_cast<qint64>(tile_.size());
  const qint64 at = static_cast<qint64>(stored_ / kTile) * bytes;
  if (::pwrite(store_->handle(), tile_.data(), static_cast<std::size_t>(bytes), at) != bytes)
    throw RenderError("cannot write in " + QFileInfo(*store_).absolutePath().toStdString() + ": " +
                      std::strerror(errno));
  stored_ += kTile;
  std::fill(tile_.begin(), tile_.end(), 255);
}

std::vector<std::string> PictureFiles::Finish() {
  if (columns_ > 0) WriteCurrent();
  return written_;
}

void PictureFiles::ComposeRow(int y, std::uint8_t* row) const {
  const int columns = static_cast<int>(columns_);
  // White where neither columns nor scale reach (a picture widened for its title).
  std::memset(row, 255, static_cast<std::size_t>(width_));
  if (y >= analysis::kTitleStripTop) {
    // The title strip lies over the whole width: white beyond its line.
    std::memset(row, 255, static_cast<std::size_t>(width_));
    std::memcpy(row, title_.constScanLine(y), static_cast<std::size_t>(title_.width()));
    return;
  }
  if (y < kColumnRows) {
    const auto tileBytes = static_cast<off_t>(kColumnRows) * kTile;
    for (int x0 = 0; x0 < columns; x0 += kTile) {
      const auto n = static_cast<std::size_t>(std::min(kTile, columns - x0));
      const off_t at = static_cast<off_t>(x0 / kTile) * tileBytes + static_cast<off_t>(y) * kTile;
      if (::pread(store_->handle(), row + x0, n, at) != static_cast<ssize_t>(n))
        throw RenderError("cannot read back the columns: " + std::string(std::strerror(errno)));
    }
  }
  // The hour labels in the order they were drawn, each opaque over what is below.
  for (const Patch& p : labels_) {
    if (y < p.top || y >= p.top + p.height) continue;
    const std::size_t line = static_cast<std::size_t>(y - p.top) * static_cast<std::size_t>(p.width);
    for (int i = 0; i < p.width; ++i) {
      const int x = p.left + i;
      if (x < 0 || x >= columns || !p.mask[line + static_cast<std::size_t>(i)]) continue;
      row[x] = p.pixels[line + static_cast<std::size_t>(i)];
    }
  }
  if (settings_.Axis) std::memcpy(row + columns, axis_.constScanLine(y), kAxisWidth);
}

void PictureFiles::WriteCurrent() {
  const std::string path =
      settings_.split == Split::None ? output_ : SplitName(output_, settings_.split, first_.Utc);
  if (columns_ > stored_) StoreTile();
  const int columns = static_cast<int>(columns_);
  const QDateTime when =
      QDateTime::fromMSecsSinceEpoch(first_.Utc / 1000, Qt::OffsetFromUTC, offsetMinutes_ * 60);
  const QString cfreq = QString::fromStdString(texts::FixedForm(first_.Tuning.CentreFreq));
  const double rate = 100.0 / static_cast<double>(1 << first_.Tuning.ScanWidthCode);
  const QString line =
      analysis::TitleLine(when, cfreq, rate, QString::fromStdString(settings_.Comment));
  // At least as wide as the title, which a short recording's few columns would cut.
  const int titleWidth = analysis::kTitleOrigin.x() +
                         QFontMetrics(analysis::PictureFont()).horizontalAdvance(line) +
                         analysis::kTitleOrigin.x();
  width_ = std::max(columns + (settings_.Axis ? kAxisWidth : 0), std::min(titleWidth, kTitleRoom));
  // The scale and the title as they would be drawn on the whole picture: the scale at its
  // right edge, the title's line from its left.
  if (settings_.Axis) {
    axis_ = QImage(kAxisWidth, kColumnRows, QImage::Format_Grayscale8);
    axis_.fill(255);
    DrawFrequencyScale(axis_, 0, last_.Tuning);
  }
  title_ = QImage(std::min(width_, kTitleRoom), analysis::kImage1Height, QImage::Format_Grayscale8);
  title_.fill(255);
  analysis::DrawTitle(title_, QRect(0, analysis::kTitleStripTop, title_.width(), analysis::kImage1Height - analysis::kTitleStripTop),
                      line, analysis::PictureFont());
  WriteRows(width_, analysis::kImage1Height, [this](int y, std::uint8_t* row) { ComposeRow(y, row); },
            path, format_);
  written_.push_back(path);
  columns_ = 0;
  stored_ = 0;
  labels_.clear();
}

}  // namespace cli
