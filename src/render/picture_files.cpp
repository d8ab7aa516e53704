#include "picture_files.h"

#include <QFontMetrics>
#include <QImage>
#include <QImageWriter>
#include <QPainter>
#include <QSaveFile>
#include <algorithm>
#include <cmath>

#include "display_index.h"
#include "dopplergram.h"
#include "iso_time.h"
#include "number_text.h"
#include "picture_font.h"
#include "png_file.h"
#include "title_strip.h"

namespace cli {
namespace {

using platform::kMicrosPerDay;
using platform::kMicrosPerSecond;
using platform::Micros;

constexpr Micros kMicrosPerHour = 3600 * kMicrosPerSecond;
constexpr int kTransposeBlock = 64;   // [columns] copied into rows at a time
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

// The frequency scale for the tuning of the picture's last column.
void DrawAxis(QImage& image, int left, const dsplink::LogTuning& tuning) {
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

}  // namespace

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

void WritePicture(const QImage& image, const std::string& path, PictureFormat format) {
  const QString name = QString::fromStdString(path);
  QSaveFile file(name);
  if (!file.open(QIODevice::WriteOnly))
    throw RenderError("cannot write " + path + ": " + file.errorString().toStdString());
  if (format == PictureFormat::Png) {
    std::string error;
    if (!WriteGreyPng(image.convertToFormat(QImage::Format_Grayscale8), file, error)) {
      file.cancelWriting();
      throw RenderError("cannot write " + path + ": " + error);
    }
  } else {
    // BMP as File > Save writes it: 24 bits a pixel.
    QImageWriter writer(&file, "bmp");
    if (!writer.write(image.convertToFormat(QImage::Format_RGB888))) {
      file.cancelWriting();
      throw RenderError("cannot write " + path + ": " + writer.errorString().toStdString());
    }
  }
  if (!file.commit())
    throw RenderError("cannot write " + path + ": " + file.errorString().toStdString());
}

PictureFiles::PictureFiles(std::string output, const PictureSettings& settings, int offsetMinutes)
    : output_(std::move(output)),
      format_(FormatOf(output_)),
      settings_(settings),
      offsetMinutes_(offsetMinutes) {}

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
  if (!rows_.empty() && period != period_) {
    // The new hour's label ends left of its tick: on the last columns of the picture before.
    if (column.HourLabel)
      labels_.push_back({static_cast<int>(rows_.size() / kColumnRows), column.TimeOfDay});
    WriteCurrent();
  }
  if (rows_.empty()) {
    first_ = column;
    period_ = period;
  }
  const int x = static_cast<int>(rows_.size() / kColumnRows);
  rows_.insert(rows_.end(), column.Rows.begin(), column.Rows.end());
  if (column.HourLabel) labels_.push_back({x, column.TimeOfDay});
  last_ = column;
}

void PictureFiles::Reserve(std::uint64_t columns) {
  // A split picture holds at most a day.
  const std::uint64_t perDay = 86400 * 4 / 5 / settings_.SampleInterval + 1;
  if (settings_.split != Split::None) columns = std::min(columns, perDay);
  rows_.reserve(static_cast<std::size_t>(columns) * kColumnRows);
}

std::vector<std::string> PictureFiles::Finish() {
  if (!rows_.empty()) WriteCurrent();
  return written_;
}

QImage PictureFiles::Compose() const {
  const int columns = static_cast<int>(rows_.size() / kColumnRows);
  const int width = columns + (settings_.Axis ? kAxisWidth : 0);
  QImage image(width, analysis::kImage1Height, QImage::Format_Grayscale8);
  if (image.isNull()) throw RenderError("a picture of " + std::to_string(width) + " columns does not fit in memory");
  image.fill(255);
  // Column-major to rows, a block of columns at a time so that both sides stay in cache.
  for (int x0 = 0; x0 < columns; x0 += kTransposeBlock) {
    const int x1 = std::min(columns, x0 + kTransposeBlock);
    for (int y = 0; y < kColumnRows; ++y) {
      std::uint8_t* line = image.scanLine(y);
      const std::uint8_t* src = rows_.data() + static_cast<std::size_t>(x0) * kColumnRows + y;
      for (int x = x0; x < x1; ++x, src += kColumnRows) line[x] = *src;
    }
  }
  // Each label goes over the columns left of its tick, as it did when its column was drawn.
  for (const Label& label : labels_) analysis::DrawHourLabel(image, label.x, label.TimeOfDay);
  if (settings_.Axis) DrawAxis(image, columns, last_.Tuning);

  const QDateTime when =
      QDateTime::fromMSecsSinceEpoch(first_.Utc / 1000, Qt::OffsetFromUTC, offsetMinutes_ * 60);
  const QString cfreq = QString::fromStdString(texts::FixedForm(first_.Tuning.CentreFreq));
  const double rate = 100.0 / static_cast<double>(1 << first_.Tuning.ScanWidthCode);
  analysis::DrawTitle(image, QRect(0, analysis::kTitleStripTop, width, analysis::kImage1Height - analysis::kTitleStripTop),
                      analysis::TitleLine(when, cfreq, rate, QString::fromStdString(settings_.Comment)),
                      analysis::PictureFont());
  return image;
}

void PictureFiles::WriteCurrent() {
  const std::string path =
      settings_.split == Split::None ? output_ : SplitName(output_, settings_.split, first_.Utc);
  WritePicture(Compose(), path, format_);
  written_.push_back(path);
  rows_.clear();
  labels_.clear();
}

}  // namespace cli
