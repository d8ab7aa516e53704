/*
 * Checks the scrolling dopplergram pixel by pixel: the grey of a level, the column drawn for each
 * spectrum, and the time ticks and hour labels beneath it. The fixture owns the time of day that
 * the picture reads through a callback, so a test moves the clock by assigning it before a draw. A
 * draw compares that time with the last line's to choose a tick, stores it, and advances the
 * column until the picture is full, after which it scrolls.
 */
#include "dopplergram.h"

#include <gtest/gtest.h>

#include <QFontInfo>
#include <QFontMetrics>
#include <cmath>

#include "clock.h"
#include "display_index.h"
#include "gui_app.h"
#include "picture_font.h"

namespace analysis {
namespace {

// Both carry full alpha, as qRgb values do, so whole pixels can be compared.
constexpr QRgb kWhite = 0xffffffff;
constexpr QRgb kBlack = 0xff000000;

// Time of day as a fraction of the day, the unit the time source returns: 12:00:00 is 0.5.
double At(int h, int m, int s) {
  return (h * 3600 + m * 60 + s) / 86400.0;
}

TEST(DopplerGrey, ScalesAndRoundsHalfToEven) {
  struct Case {
    double c;
    int grey;
  };
  for (const Case& c :
       {Case{42.7, 212}, Case{127.5, 127}, Case{126.5, 129}, Case{0.0, 255}, Case{-40.0, 255},
        Case{255.0, 0}, Case{300.0, 0}, Case{0.5, 255}, Case{1.5, 253}})
    EXPECT_EQ(GreyOfScaled(c.c), c.grey) << c.c;
}

TEST(DopplerGrey, LevelsAndGain) {
  EXPECT_EQ(DopplerGrey(0.0, 0.0), 255);
  EXPECT_EQ(DopplerGrey(-3.0, 0.0), 255);
  EXPECT_EQ(DopplerGrey(1.0, 0.0), 212);  // 10 dB: c = 42.7
  EXPECT_EQ(DopplerGrey(5.0, 0.0), 41);   // c = 213.5, to the even 214; 256/6 would give 42
  // 5.972 · 42.7 is just over 255, the first full black.
  EXPECT_EQ(DopplerGrey(5.972, 0.0), 0);
  // The floor level stands for no power and must stay white even at a high gain.
  EXPECT_EQ(DopplerGrey(kFloorLevel, 9.0), 255);
  for (double v : {-1.5, 0.3, 1.0, 2.2, 3.9})
    EXPECT_EQ(DopplerGrey(v, 2.0), DopplerGrey(v + 2.0, 0.0)) << v;  // 20 dB darker
}

TEST(HourLabel, TwoDigitsFrom00To23) {
  EXPECT_EQ(HourLabel(At(0, 0, 5)), "00");
  EXPECT_EQ(HourLabel(At(9, 59, 59)), "09");
  EXPECT_EQ(HourLabel(At(10, 0, 5)), "10");
  EXPECT_EQ(HourLabel(At(23, 59, 59)), "23");
}

class DopplergramTest : public ::testing::Test {
 protected:
  void SetUp() override { testing::EnsureGuiApp(); }

  // The time is set first because DrawDopplerLine reads it through the callback. Every bin gets
  // the same level, so the column above the baseline has one grey: level 1.0 gives 212, level 0.0
  // white.
  void Draw(double when, std::uint16_t interval = 1, double level = 1.0) {
    now = when;
    power.fill(PowerOf(level));
    gram.DrawDopplerLine(power, 0.0, interval);
  }
  // Rows 206..219 of a column that are black.
  std::vector<int> BlackStripRows(int x) const {
    std::vector<int> rows;
    for (int y = kTimeStripTop; y < kTitleStripTop; ++y)
      if (gram.Picture().pixel(x, y) == kBlack) rows.push_back(y);
    return rows;
  }
  static std::vector<int> Rows(int from, int to) {
    std::vector<int> r;
    for (int y = from; y <= to; ++y) r.push_back(y);
    return r;
  }

  // The power whose log power is v [B].
  static double PowerOf(double v) { return std::pow(10.0, v + 4.0); }

  // Declared before gram, so it already has a value when gram is built with a callback that reads
  // it.
  double now = At(12, 0, 0);
  TBinArray power{};
  Dopplergram gram{[this] { return now; }};
};

TEST_F(DopplergramTest, PictureFontIsDejaVuSans) {
  // QFontInfo reports the font actually matched, not the one requested, so a machine without it
  // fails here and not only in the label tests.
  EXPECT_EQ(QFontInfo(PictureFont()).family(), QStringLiteral("DejaVu Sans"));
  EXPECT_EQ(QFontInfo(PictureFont()).pixelSize(), 11);
  EXPECT_LE(QFontMetrics(PictureFont()).height(), kTitleStripTop - kTimeStripTop);
}

TEST_F(DopplergramTest, BaselineBeforeAnyColumn) {
  gram.Start();
  // The baseline stops one pixel short of the right edge; column 631 gets its baseline pixel when
  // a line is drawn there.
  for (int x = 0; x <= 630; ++x) ASSERT_EQ(gram.Picture().pixel(x, 205), kBlack) << x;
  EXPECT_EQ(gram.Picture().pixel(631, 205), kWhite);
  EXPECT_EQ(gram.Picture().pixel(300, 204), kWhite);
  EXPECT_EQ(gram.Picture().pixel(300, 206), kWhite);
  EXPECT_EQ(gram.DopplerColumn(), 0);
  EXPECT_EQ(gram.LastLineTime(), now);
}

TEST_F(DopplergramTest, ColumnShowsTheDisplayedBinsTopDown) {
  gram.Start();
  power.fill(PowerOf(0.0));
  // Display index d lands on row 204 - d, so the highest frequency is at the top. Level 6.0 gives
  // c = 256.2, beyond the scale, hence black.
  power[DisplayBin(204)] = PowerOf(1.0);  // +102 bins: the top row
  power[DisplayBin(102)] = PowerOf(6.0);  // centre: row 102, black
  gram.DrawDopplerLine(power, 0.0, 1);
  EXPECT_EQ(gram.Picture().pixel(0, 0), qRgb(212, 212, 212));
  EXPECT_EQ(gram.Picture().pixel(0, 102), kBlack);
  EXPECT_EQ(gram.Picture().pixel(0, 204), kWhite);
  EXPECT_EQ(gram.Picture().pixel(0, 205), kBlack);
  // Start took the current time as the last line's, so no minute has been crossed and no tick is
  // due.
  EXPECT_TRUE(BlackStripRows(0).empty());
  EXPECT_EQ(gram.DopplerColumn(), 1);
}

TEST_F(DopplergramTest, TickLengthsFollowTheSampleInterval) {
  struct Case {
    double last, now;
    std::uint16_t interval;
    int lastBlackRow;  // 0: no tick
  };
  // A tick marks a boundary crossed since the last line, and the longest one due wins: 4 rows for
  // a minute, 9 for ten minutes, 14 for an hour. Longer sample intervals drop the minute ticks
  // first, then the ten-minute ones; the hour tick stays even at 32768. The last case sits exactly
  // on an hour but crosses nothing, so it has no tick.
  const double minute[] = {At(9, 58, 59), At(9, 59, 1)};
  const double tenMinutes[] = {At(9, 49, 59), At(9, 50, 1)};
  const double hour[] = {At(9, 59, 58), At(10, 0, 5)};
  const Case cases[] = {
      {minute[0], minute[1], 1, 209},
      {minute[0], minute[1], 4, 209},
      {minute[0], minute[1], 8, 0},
      {tenMinutes[0], tenMinutes[1], 1, 214},
      {tenMinutes[0], tenMinutes[1], 32, 214},
      {tenMinutes[0], tenMinutes[1], 64, 0},
      {hour[0], hour[1], 1, 219},
      {hour[0], hour[1], 64, 219},
      {hour[0], hour[1], 32768, 219},
      {At(9, 0, 0), At(9, 0, 0), 1, 0},
  };
  int x = 0;
  for (const Case& c : cases) {
    // Set anew for each case, since the previous draw left its own time here.
    gram.SetLastLineTime(c.last);
    Draw(c.now, c.interval);
    const std::vector<int> expected =
        c.lastBlackRow ? Rows(206, c.lastBlackRow) : std::vector<int>{};
    EXPECT_EQ(BlackStripRows(x), expected) << "case " << x;
    EXPECT_EQ(gram.LastLineTime(), c.now);
    x += 30;
    gram.SetDopplerColumn(static_cast<std::uint16_t>(x));
  }
}

// Columns of the time strip left of x that hold black text pixels.
std::pair<int, int> InkColumns(const QImage& image, int beforeX) {
  // Without any ink the result is {beforeX, -1}, which fails a lower bound on the right edge. Any
  // pixel that is not pure white counts, so grey glyph edges do too.
  int left = beforeX, right = -1;
  for (int x = 0; x < beforeX; ++x)
    for (int y = kTimeStripTop; y < kTitleStripTop; ++y)
      if (image.pixel(x, y) != kWhite) {
        left = std::min(left, x);
        right = std::max(right, x);
      }
  return {left, right};
}

TEST_F(DopplergramTest, HourLabelIsRightAlignedAtTheColumn) {
  gram.Start();
  gram.SetDopplerColumn(300);
  gram.SetLastLineTime(At(9, 59, 58));
  Draw(At(10, 0, 5));
  EXPECT_EQ(BlackStripRows(300), Rows(206, 219));
  const int width = QFontMetrics(PictureFont()).horizontalAdvance(QStringLiteral("10"));
  const auto [left, right] = InkColumns(gram.Picture(), 300);
  // The text's advance width ends at the tick's column, so its ink must lie within 300 - width to
  // 299.
  EXPECT_GE(left, 300 - width);
  EXPECT_LE(right, 299);
  EXPECT_GE(right, 300 - 3);   // the text ends just left of the tick
  EXPECT_GE(right - left, 5);  // two digits of ink
  for (int x = 301; x < 320; ++x)
    for (int y = kTimeStripTop; y < kImage1Height; ++y)
      ASSERT_EQ(gram.Picture().pixel(x, y), kWhite) << x << "," << y;
  EXPECT_EQ(gram.Picture().pixel(200, kBaselineRow), kBlack);  // the baseline is left alone
}

TEST_F(DopplergramTest, MidnightGivesAnHourTick) {
  gram.Start();
  gram.SetDopplerColumn(100);
  // Across midnight the fraction falls from nearly 1 to nearly 0, so the tick must come from a
  // changed hour, not from a later time.
  gram.SetLastLineTime(At(23, 59, 58));
  Draw(At(0, 0, 5));
  EXPECT_EQ(BlackStripRows(100), Rows(206, 219));
  EXPECT_LT(InkColumns(gram.Picture(), 100).second, 100);
  // This bound proves that a label was drawn; the one above also holds for an empty strip.
  EXPECT_GE(InkColumns(gram.Picture(), 100).second, 97);
}

TEST_F(DopplergramTest, LabelNearTheLeftEdgeIsClipped) {
  gram.Start();
  gram.SetLastLineTime(At(9, 59, 58));
  Draw(At(10, 0, 5));  // at x = 0: the label lies wholly outside
  EXPECT_EQ(BlackStripRows(0), Rows(206, 219));
  EXPECT_EQ(gram.DopplerColumn(), 1);
}

TEST_F(DopplergramTest, FullPictureScrollsWithTheTitleStrip) {
  gram.Start();
  // Exactly one column for each pixel of width, so the next draw is the first that scrolls.
  for (int x = 0; x < 632; ++x) Draw(now, 1, 0.0);
  EXPECT_EQ(gram.DopplerColumn(), 632);
  EXPECT_EQ(gram.Picture().pixel(631, 205), kBlack);  // the first column at 631 completes it

  gram.Picture().setPixel(100, 230, qRgb(255, 0, 0));  // a dot of the title strip
  gram.Picture().setPixel(1, 50, qRgb(0, 0, 255));
  Draw(now, 1, 1.0);
  EXPECT_EQ(gram.Picture().pixel(99, 230), qRgb(255, 0, 0));
  // The red dot moved and was not copied: its old place now holds what was at column 101.
  EXPECT_EQ(gram.Picture().pixel(100, 230), kWhite);
  EXPECT_EQ(gram.Picture().pixel(0, 50), qRgb(0, 0, 255));
  EXPECT_EQ(gram.Picture().pixel(630, 50), kWhite);               // the old last column
  EXPECT_EQ(gram.Picture().pixel(631, 50), qRgb(212, 212, 212));  // the new one
  EXPECT_EQ(gram.DopplerColumn(), 632);
}

TEST_F(DopplergramTest, LoadedPictureScrollsFromItsRightEdge) {
  gram.Picture().fill(qRgb(10, 20, 30));
  // A column equal to the width marks the picture as full, so the next line scrolls at once.
  gram.SetDopplerColumn(kImage1Width);
  Draw(now, 1, 0.0);
  EXPECT_EQ(gram.Picture().pixel(630, 10), qRgb(10, 20, 30));
  EXPECT_EQ(gram.Picture().pixel(631, 10), kWhite);
  EXPECT_EQ(gram.Picture().pixel(631, 225), qRgb(10, 20, 30));  // the title strip is not drawn
}

TEST_F(DopplergramTest, ClearErasesEverythingAndRestartsAtZero) {
  gram.Start();
  for (int x = 0; x < 40; ++x) Draw(now, 1, 3.0);
  gram.Picture().setPixel(5, 230, kBlack);
  const double last = gram.LastLineTime();
  gram.Clear();
  EXPECT_EQ(gram.DopplerColumn(), 0);
  // Clear keeps the last line's time, so a boundary crossed around it can still give a tick on the
  // next line.
  EXPECT_EQ(gram.LastLineTime(), last);
  EXPECT_EQ(gram.Picture().pixel(5, 230), kWhite);
  EXPECT_EQ(gram.Picture().pixel(10, 100), kWhite);
  EXPECT_EQ(gram.Picture().pixel(630, 205), kBlack);
  EXPECT_EQ(gram.Picture().pixel(631, 205), kWhite);
}

TEST(Dopplergram, NeedsATimeSource) {
  // An empty callback is refused at construction, before any draw could call it.
  EXPECT_THROW(Dopplergram(TimeOfDaySource{}), std::invalid_argument);
}

}  // namespace
}  // namespace analysis

namespace analysis {
namespace {

TEST(ClockTimeOfDay, IsTheFractionOfTheDay) {
  platform::VirtualClock clock(0, 18 * 3600 * platform::kMicrosPerSecond);
  // The source reads the clock at each call, as the second check shows, so the clock must outlive
  // it. 18 / 24 and 21 / 24 are exact in binary, which allows comparing for equality.
  const TimeOfDaySource timeOfDay = ClockTimeOfDay(clock);
  EXPECT_EQ(timeOfDay(), 0.75);
  clock.Advance(3 * 3600 * platform::kMicrosPerSecond);
  EXPECT_EQ(timeOfDay(), 0.875);
}

}  // namespace
}  // namespace analysis
