/*
 * Checks the scaling of levels to rows and the drawing of a spectrum as a polyline in a 205 × 165
 * picture. DrawSpectrum turns each displayed bin into a point, removes the previous trace, draws
 * the new one and keeps its points in OldTrace for the next call. Successive calls on one object
 * therefore depend on each other, which the erasing tests use.
 */
#include "spectrum_trace.h"

#include <gtest/gtest.h>

#include "display_index.h"

namespace analysis {
namespace {

constexpr QRgb kWhite = 0xffffffff;
constexpr QRgb kBlack = 0xff000000;

TEST(TraceRow, ScalesBelsTo27AndAHalfRows) {
  struct Case {
    double v, gain;
    int row;
  };
  // row = 164 − round_half_even(clamp((v + gain) · 165 / 6, 0, 164))
  for (const Case& c : {Case{0.0, 0, 164}, Case{-1.0, 0, 164}, Case{2.0, 0, 109}, Case{5.964, 0, 0},
                        Case{7.0, 0, 0}, Case{kFloorLevel, 0, 164}, Case{kFloorLevel, 9, 164},
                        Case{1.0, 0, 136}, Case{-2.0, 3, 136},
                        // 0.2 · 27.5 = 5.5 rounds to 6 and 0.6 · 27.5 = 16.5 to 16
                        Case{0.2, 0, 158}, Case{0.6, 0, 148}})
    EXPECT_EQ(TraceRow(c.v, c.gain), c.row) << c.v << " at gain " << c.gain;
}

TEST(TraceRow, OneStepOfGainLiftsBy27Or28Rows) {
  // A bel is 27.5 rows, so rounding yields 27 or 28. Stopping at 4.9 keeps v + 1 below about 5.96,
  // where the clamp would shorten the lift.
  for (double v = 0.0; v < 4.9; v += 0.013) {
    const int lift = TraceRow(v, 0.0) - TraceRow(v, 1.0);
    EXPECT_TRUE(lift == 27 || lift == 28) << v << " lifted " << lift;
  }
  EXPECT_EQ(TraceRow(5.5, 1.0), 0);  // held at the top
}

TEST(SpectrumTrace, StartsWhiteWithTheOldTraceAlongTheTop) {
  SpectrumTrace trace;
  EXPECT_EQ(trace.Picture().size(), QSize(205, 165));
  EXPECT_EQ(trace.Picture().pixel(0, 0), kWhite);
  EXPECT_EQ(trace.Picture().pixel(204, 164), kWhite);
  EXPECT_EQ(trace.OldTrace()[7], QPoint(7, 0));
  EXPECT_TRUE(trace.Readout().LevelText.empty());
}

TBinArray Flat(double v) {
  TBinArray a;
  a.fill(v);
  return a;
}

TEST(SpectrumTrace, DrawsAPolylineWithoutItsLastPointAndErasesTheOldOne) {
  SpectrumTrace trace;
  trace.DrawSpectrum(Flat(2.0), 0.0, 1000.0, 100.0);  // row 109
  for (int x = 0; x < 204; ++x) ASSERT_EQ(trace.Picture().pixel(x, 109), kBlack) << x;
  EXPECT_EQ(trace.Picture().pixel(204, 109), kWhite);  // the last point is not drawn
  EXPECT_EQ(trace.Picture().pixel(10, 108), kWhite);
  // The end point is stored although its pixel stays white.
  EXPECT_EQ(trace.OldTrace()[204], QPoint(204, 109));

  trace.DrawSpectrum(Flat(1.0), 0.0, 1000.0, 100.0);  // row 136
  for (int x = 0; x < 204; ++x) {
    ASSERT_EQ(trace.Picture().pixel(x, 109), kWhite) << x;
    ASSERT_EQ(trace.Picture().pixel(x, 136), kBlack) << x;
  }
}

TEST(SpectrumTrace, ASteepSegmentCoversEveryRowUpToItsEnd) {
  TBinArray blockIm = Flat(kFloorLevel);
  blockIm[DisplayBin(50)] = 6.0;  // top row
  SpectrumTrace trace;
  trace.DrawSpectrum(blockIm, 0.0, 1000.0, 100.0);
  // Up from (49, 164) to (50, 0) and down again to (51, 164): a pixel in every row on the way.
  for (int y = 1; y <= 164; ++y) {
    // Each segment climbs 164 rows within one column step, so the pixel of a row may fall in
    // either column; the test accepts both.
    EXPECT_TRUE(trace.Picture().pixel(49, y) == kBlack || trace.Picture().pixel(50, y) == kBlack) << y;
    EXPECT_TRUE(trace.Picture().pixel(50, y - 1) == kBlack || trace.Picture().pixel(51, y - 1) == kBlack)
        << y;
  }
  EXPECT_EQ(trace.Picture().pixel(50, 0), kBlack);
  // Row 164 is left out here because the flat parts of the trace run along it.
  for (int y = 0; y < 164; ++y)
    for (int x = 0; x < 205; ++x)
      if (x < 49 || x > 51) {
        ASSERT_EQ(trace.Picture().pixel(x, y), kWhite) << x << "," << y;
      }
  for (int x = 0; x < 204; ++x)
    if (x < 49 || x > 51) {
      EXPECT_EQ(trace.Picture().pixel(x, 164), kBlack) << x;
    }
  EXPECT_EQ(trace.Picture().pixel(204, 164), kWhite);
}

TEST(SpectrumTrace, WhereTracesCrossTheNewOneStaysBlack) {
  SpectrumTrace trace;
  TBinArray rising;
  // Rises from row 164 at the left to row 0 at the right, so it must cross the flat trace drawn
  // next.
  for (int d = 0; d < kDisplayBins; ++d) rising[DisplayBin(d)] = d * 5.964 / 204;
  trace.DrawSpectrum(rising, 0.0, 1000.0, 100.0);
  trace.DrawSpectrum(Flat(3.0), 0.0, 1000.0, 100.0);  // row 164 − 82.5 → 82
  // Erasing has to come before drawing: white painted afterwards would leave a gap at the
  // crossing.
  for (int x = 0; x < 204; ++x) ASSERT_EQ(trace.Picture().pixel(x, 82), kBlack) << x;
  int black = 0;
  for (int y = 0; y < 165; ++y)
    for (int x = 0; x < 205; ++x) black += trace.Picture().pixel(x, y) == kBlack;
  // One pixel for each of the columns 0 to 203; the end point at 204 is not drawn.
  EXPECT_EQ(black, 204);  // nothing of the rising trace is left
}

}  // namespace
}  // namespace analysis
