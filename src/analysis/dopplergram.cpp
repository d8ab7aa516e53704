/*
 * Builds the dopplergram column by column. Each new spectrum becomes greys and time marks in
 * MakeDopplerColumn, which touches no picture; DrawDopplerLine then copies them in at the current
 * column, adds a due hour label and advances. The time of the previous column is the shared state
 * that decides which marks are due, so it has to be set by Start or StartTimeMarks before the
 * first column.
 */
#include "dopplergram.h"

#include <QFontMetrics>
#include <QPainter>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <stdexcept>

#include "clock.h"
#include "display_index.h"
#include "picture_font.h"
#include "pixels.h"
#include "rounding.h"

namespace analysis {
namespace {

constexpr QRgb kWhite = 0xffffffff;
constexpr QRgb kBlack = 0xff000000;
constexpr double kGreyPerBel = 42.7;
constexpr int kMinuteTickEnd = 210;  // line ends, not drawn
constexpr int kTenMinuteTickEnd = 215;
constexpr int kHourTickEnd = 220;
constexpr std::uint16_t kMinuteTicksBelow = 8;  // SampleInterval limits [ticks]
constexpr std::uint16_t kTenMinuteTicksBelow = 64;

// trunc(x), compared as a 32-bit integer; saturates rather than overflow on a wild time.
std::int32_t TruncToInt32(double x) {
  // Only a NaN differs from itself. It and the limits below are caught first because casting an
  // out-of-range double to an integer is undefined.
  if (!(x == x)) return 0;
  if (x >= static_cast<double>(std::numeric_limits<std::int32_t>::max()))
    return std::numeric_limits<std::int32_t>::max();
  if (x <= static_cast<double>(std::numeric_limits<std::int32_t>::min()))
    return std::numeric_limits<std::int32_t>::min();
  return static_cast<std::int32_t>(std::trunc(x));
}

// Compares period numbers rather than elapsed time, so midnight counts as a change too: with 24
// periods, 23:59:59 to 00:00:01 goes from 23 to 0.
bool NewPeriod(double last, double now, double periodsPerDay) {
  return TruncToInt32(last * periodsPerDay) != TruncToInt32(now * periodsPerDay);
}

}  // namespace

TimeOfDaySource ClockTimeOfDay(const platform::Clock& clock) {
  // The clock is captured by reference and must outlive the returned source.
  return [&clock] {
    return static_cast<double>(clock.TimeOfDay()) / static_cast<double>(platform::kMicrosPerDay);
  };
}

// Clamping comes before the rounding and the cast, so the result stays within 0..255. For example,
// v + DisplayGain = 3 gives c = 128.1, rounded to 128, hence grey 127.
int GreyOfScaled(double c) {
  if (c > 255.0) c = 255.0;
  if (!(c >= 0.0)) c = 0.0;  // also catches a NaN
  return 255 - static_cast<int>(RoundHalfEven(c));
}

int DopplerGrey(double v, double DisplayGain) {
  return GreyOfScaled((v + DisplayGain) * kGreyPerBel);
}

std::string HourLabel(double now) {
  std::string text = std::to_string(TruncToInt32(now * 24.0)).substr(0, 2);
  if (text.size() == 1) text.insert(0, 1, '0');
  return text;
}

Dopplergram::Dopplergram(TimeOfDaySource timeOfDay) : timeOfDay_(std::move(timeOfDay)) {
  // Tests the member, since the parameter has already been moved from.
  if (!timeOfDay_) throw std::invalid_argument("Dopplergram needs a time-of-day source");
  picture_ = QImage(kImage1Width, kImage1Height, QImage::Format_RGB32);
  Clear();
}

void Dopplergram::Start() {
  Clear();
  StartTimeMarks();
}

void Dopplergram::StartTimeMarks() {
  lastLineTime_ = timeOfDay_();
}

void Dopplergram::Clear() {
  picture_.fill(kWhite);
  DrawLine(picture_, QPoint(0, kBaselineRow), QPoint(kImage1Width - 1, kBaselineRow), kBlack);
  dopplerColumn_ = 0;
}

void Dopplergram::Scroll() {
  const int width = picture_.width();
  for (int y = 0; y < picture_.height(); ++y) {
    QRgb* row = reinterpret_cast<QRgb*>(picture_.scanLine(y));
    // Source and destination overlap, which memmove permits and memcpy does not. Pixels are moved
    // as 32-bit values, so the picture must have a 32-bit format.
    std::memmove(row, row + 1, static_cast<std::size_t>(width - 1) * sizeof(QRgb));
  }
  // The last column still holds its old pixels; the caller draws over rows 0..219.
  dopplerColumn_ = static_cast<std::uint16_t>(width - 1);
}

ColumnPixels MakeDopplerColumn(const TBinArray& power, const GreyOfPower& grey, double last,
                                double now, std::uint16_t SampleInterval) {
  ColumnPixels column;
  // Rows count downwards while display indices rise with frequency, so the order is flipped: index
  // 0 lands on row 204 and index 204 on row 0.
  for (int d = 0; d < kDisplayBins; ++d)
    column.Rows[kDisplayBins - 1 - d] = static_cast<std::uint8_t>(grey(power[DisplayBin(d)]));
  column.Rows[kBaselineRow] = 0;
  // The marks' tick goes down from the top of the time strip; the rest of it is white.
  const ColumnMarks marks = TimeMarksOf(last, now, SampleInterval);
  for (int y = kTimeStripTop; y < kTitleStripTop; ++y) column.Rows[y] = y < marks.TickEnd ? 0 : 255;
  column.HourLabel = marks.HourLabel;
  return column;
}

void Dopplergram::DrawDopplerLine(const TBinArray& power, double DisplayGain,
                                  std::uint16_t SampleInterval) {
  // A column beyond the right edge (never set so) is treated like a full picture.
  if (dopplerColumn_ >= picture_.width()) Scroll();
  const int x = dopplerColumn_;
  // Building the table takes a bisection for each grey threshold, so it is kept until the gain
  // changes.
  if (!grey_ || greyGain_ != DisplayGain) {
    grey_.emplace(DisplayGain);
    greyGain_ = DisplayGain;
  }
  // Read once, so that the marks, the label and the stored time all refer to the same instant.
  const double now = timeOfDay_();
  const ColumnPixels column = MakeDopplerColumn(power, *grey_, lastLineTime_, now, SampleInterval);
  for (int y = 0; y < kTitleStripTop; ++y) {
    const int g = column.Rows[static_cast<std::size_t>(y)];
    SetPixel(picture_, x, y, qRgb(g, g, g));
  }
  // Drawn after the column and over earlier ones, as the label lies to the left of x.
  if (column.HourLabel) DrawHourLabel(picture_, x, now);
  lastLineTime_ = now;
  dopplerColumn_ = static_cast<std::uint16_t>(dopplerColumn_ + 1);
}

// Longer periods are tested later and override shorter ones. From 10:59:58 to 11:00:01 at
// SampleInterval 8, the minute mark is suppressed, the ten-minute mark sets 215, then the hour
// sets 220 and asks for a label.
ColumnMarks TimeMarksOf(double last, double now, std::uint16_t SampleInterval) {
  ColumnMarks marks;
  if (NewPeriod(last, now, 1440.0) && SampleInterval < kMinuteTicksBelow)
    marks.TickEnd = kMinuteTickEnd;
  if (NewPeriod(last, now, 144.0) && SampleInterval < kTenMinuteTicksBelow)
    marks.TickEnd = kTenMinuteTickEnd;
  if (NewPeriod(last, now, 24.0)) {
    marks.TickEnd = kHourTickEnd;
    marks.HourLabel = true;
  }
  return marks;
}

void DrawHourLabel(QImage& picture, int x, double now) {
  const QString text = QString::fromStdString(HourLabel(now));
  const QFont font = PictureFont();
  const QFontMetrics metrics(font);
  // Near the left edge this goes negative, and the part of the label outside the picture is lost.
  const int left = x - metrics.horizontalAdvance(text);
  // Opaque text on the white brush: the box ends just left of the tick and above the title.
  const int bottom = std::min(kTimeStripTop + metrics.height(), kTitleStripTop);
  QPainter painter(&picture);
  painter.fillRect(QRect(QPoint(left, kTimeStripTop), QPoint(x - 1, bottom - 1)), Qt::white);
  painter.setFont(font);
  painter.setPen(QColor(Qt::black));
  // Keeps glyphs inside the filled box, off the tick and the title strip, when the font is taller
  // than the 14 rows of the time strip.
  painter.setClipRect(QRect(left, kTimeStripTop, x - left, bottom - kTimeStripTop));
  painter.drawText(QPoint(left, kTimeStripTop + metrics.ascent()), text);
}

}  // namespace analysis
