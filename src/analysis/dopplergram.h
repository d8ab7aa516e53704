#pragma once
// Image1: the dopplergram. One grey column per line, strong bins dark, over a black baseline
// and a strip of minute, ten-minute and hour marks; full, it scrolls one pixel to the left.

#include <QImage>
#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "column_spectrum.h"
#include "fft.h"

namespace platform {
class Clock;
}

namespace analysis {

inline constexpr int kImage1Width = 632;
inline constexpr int kImage1Height = 237;
inline constexpr int kBaselineRow = 205;
inline constexpr int kTimeStripTop = 206;   // rows 206..219
inline constexpr int kTitleStripTop = 220;  // rows 220..236, written when saving

// Local time of day as a fraction of a day, 0 <= t < 1.
using TimeOfDaySource = std::function<double()>;
TimeOfDaySource ClockTimeOfDay(const platform::Clock& clock);

// Grey level 0..255 of a pixel for the scaled level c = (v + DisplayGain) · 42.7.
int GreyOfScaled(double c);
// Grey level of log power v [B] at the display gain [10 dB].
int DopplerGrey(double v, double DisplayGain);
// The two-digit hour label of a time of day: "00".."23".
std::string HourLabel(double now);

// The time marks of a column drawn at `now` after one drawn at `last` (times of day): its tick
// covers rows kTimeStripTop..TickEnd − 1 (none when TickEnd is kTimeStripTop), and an hour
// tick brings the hour label.
struct ColumnMarks {
  int TickEnd = kTimeStripTop;
  bool HourLabel = false;
};
ColumnMarks TimeMarksOf(double last, double now, std::uint16_t SampleInterval);
// The hour label of `now`, opaque black on white in the picture font, ending just left of
// column x at the top of the time strip. Any paintable picture format.
void DrawHourLabel(QImage& picture, int x, double now);

// One dopplergram column from a tick's spectrum, as the live picture and the render both make
// it: the grey of each displayed bin (its power at the display gain), the baseline, and the
// time strip with the marks due since the column drawn at `last`.
struct ColumnPixels {
  std::array<std::uint8_t, kTitleStripTop> Rows{};  // grey of rows 0..219, top first
  bool HourLabel = false;  // an hour label is due, left of the column
};
ColumnPixels MakeDopplerColumn(const TBinArray& power, const GreyOfPower& grey, double last,
                                double now, std::uint16_t SampleInterval);

class Dopplergram {
 public:
  // Throws std::invalid_argument for an empty time source.
  explicit Dopplergram(TimeOfDaySource timeOfDay);

  // The cleared picture, the next column at 0 and the last line time set to now.
  void Start();
  // The last line time set to now: the first column's time marks count from here.
  void StartTimeMarks();
  // The picture all white, the baseline over x = 0..630, the next column at 0 (the Clear
  // button's work).
  void Clear();
  // One column at DopplerColumn from the power of each bin (MakeDopplerColumn), scrolling
  // first when full.
  void DrawDopplerLine(const TBinArray& power, double DisplayGain, std::uint16_t SampleInterval);

  // Image1: the picture (Open and Paste replace its contents).
  QImage& Picture() { return picture_; }
  const QImage& Picture() const { return picture_; }
  // x of the next column; the picture's width puts it in scrolling.
  std::uint16_t DopplerColumn() const { return dopplerColumn_; }
  void SetDopplerColumn(std::uint16_t column) { dopplerColumn_ = column; }
  // [day] time of day of the previous column.
  double LastLineTime() const { return lastLineTime_; }
  void SetLastLineTime(double t) { lastLineTime_ = t; }


 private:
  void Scroll();

  TimeOfDaySource timeOfDay_;
  QImage picture_;
  std::uint16_t dopplerColumn_ = 0;
  double lastLineTime_ = 0.0;  // [day]
  std::optional<GreyOfPower> grey_;  // at greyGain_, made again when the gain changes
  double greyGain_ = 0.0;
};

}  // namespace analysis
