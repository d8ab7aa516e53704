/*
 * Checks how a pointer position over either picture becomes readout text, and how a click becomes
 * a frequency to tune to. Frequency runs along x in the spectrum and up the rows in the
 * dopplergram; in both, index 102 is the centre and one pixel is rate / 256. The dopplergram's
 * level is read back from the picture's own pixels, so its tests share a small painted image.
 */
#include "cursor.h"

#include <gtest/gtest.h>

#include "dopplergram.h"

namespace analysis {
namespace {

TEST(Image2Cursor, FrequencyAcrossTheColumns) {
  struct Case {
    int x;
    const char* text;
  };
  // At a rate of 100 Hz a pixel is 0.390625 Hz, so column 204 is 102 · 0.390625 = 39.84 Hz above
  // the centre. Column -500 extrapolates instead of stopping at the edge.
  for (const Case& c : {Case{102, "1000.00 Hz"}, Case{204, "1039.84 Hz"}, Case{0, "960.16 Hz"},
                        Case{-500, "764.84 Hz"}})
    EXPECT_EQ(SpectrumCursorAt(c.x, 50, 1000.0, 100.0, 0.0).FreqText, c.text) << c.x;
}

TEST(Image2Cursor, LevelAcrossTheRows) {
  // Row 1 << 20 reads the same as row 32767, so the row is limited before the formula is applied.
  struct Case {
    int y;
    double gain;
    const char* text;
  };
  // (164 − Y) · 60 / 165 − 10 · gain
  for (const Case& c :
       {Case{0, 0, "59.64 dB"}, Case{164, 0, "0.00 dB"}, Case{0, -3, "89.64 dB"},
        Case{164, -3, "30.00 dB"}, Case{109, 0, "20.00 dB"}, Case{-30000, 0, "10968.73 dB"},
        Case{32767, 0, "-11855.64 dB"}, Case{1 << 20, 0, "-11855.64 dB"}})
    EXPECT_EQ(*SpectrumCursorAt(10, c.y, 1000.0, 100.0, c.gain).LevelText, c.text) << c.y;
  EXPECT_TRUE(SpectrumCursorAt(10, 10, 1000.0, 100.0, 0.0).Visible);
}

TEST(Image2Cursor, ClickTunesToTheColumn) {
  EXPECT_EQ(SpectrumClickFreq(102, 1234.5, 25.0), 1234.5);
  EXPECT_EQ(SpectrumClickFreq(107, 1000.0, 100.0), 1001.953125);
  EXPECT_EQ(SpectrumClickFreq(-10000, 100.0, 100.0), 100.0 - 10102 * 100.0 / 256);
}

class Image1Cursor : public ::testing::Test {
 protected:
  Image1Cursor() {
    picture = QImage(kImage1Width, kImage1Height, QImage::Format_RGB32);
    picture.fill(Qt::white);
    // Darker is stronger: black reads 255 · 60 / 256 = 59.77 dB, and red 127 reads 128 · 60 / 256
    // = 30 dB.
    picture.setPixel(5, 0, qRgb(0, 0, 0));
    picture.setPixel(6, 0, qRgb(127, 127, 127));
  }
  QImage picture;
};

TEST_F(Image1Cursor, FrequencyOfTheRowOnly) {
  struct Case {
    int y;
    const char* text;
  };
  for (const Case& c : {Case{102, "1000.00 Hz"}, Case{0, "1039.84 Hz"}, Case{204, "960.16 Hz"}})
    for (int x : {0, 300, 631})
      EXPECT_EQ(DopplergramCursorAt(picture, x, c.y, 1000.0, 100.0, 0.0).FreqText, c.text) << c.y;
}

TEST_F(Image1Cursor, LevelFromTheRedComponent) {
  EXPECT_EQ(*DopplergramCursorAt(picture, 4, 0, 1000.0, 100.0, 0.0).LevelText, "0.00 dB");
  EXPECT_EQ(*DopplergramCursorAt(picture, 5, 0, 1000.0, 100.0, 0.0).LevelText, "59.77 dB");
  EXPECT_EQ(*DopplergramCursorAt(picture, 6, 0, 1000.0, 100.0, 0.0).LevelText, "30.00 dB");
  EXPECT_EQ(*DopplergramCursorAt(picture, 5, 0, 1000.0, 100.0, -2.0).LevelText, "79.77 dB");
  EXPECT_EQ(*DopplergramCursorLevel(picture, 6, 0, 0.0), (255 - 127) * 60 / 256.0);
}

TEST_F(Image1Cursor, BaselineAndBelowHideTheBoxAndDoNotRetune) {
  // Row 204 is the lowest frequency row; 205 is the baseline, with the time and title strips
  // beneath.
  for (int y : {205, 206, 219, 236, 500}) {
    EXPECT_FALSE(DopplergramCursorAt(picture, 10, y, 1000.0, 100.0, 0.0).Visible) << y;
    EXPECT_FALSE(DopplergramClickFreq(y, 1000.0, 100.0).has_value()) << y;
  }
  EXPECT_TRUE(DopplergramCursorAt(picture, 10, 204, 1000.0, 100.0, 0.0).Visible);
}

TEST_F(Image1Cursor, OutsideThePictureShowsTheFrequencyAlone) {
  for (auto [x, y] : {std::pair{-1, 10}, std::pair{632, 10}, std::pair{10, -1}}) {
    const CursorReadout r = DopplergramCursorAt(picture, x, y, 1000.0, 100.0, 0.0);
    EXPECT_TRUE(r.Visible);
    EXPECT_FALSE(r.LevelText.has_value()) << x << "," << y;
  }
  // 102 + 154 = 256 rows above the centre make one whole rate, 100 Hz.
  EXPECT_EQ(DopplergramCursorAt(picture, 10, -154, 1000.0, 100.0, 0.0).FreqText, "1100.00 Hz");
}

TEST_F(Image1Cursor, ClickTunesToTheRow) {
  EXPECT_EQ(*DopplergramClickFreq(102, 1234.5, 25.0), 1234.5);
  EXPECT_EQ(*DopplergramClickFreq(0, 1000.0, 100.0), 1000.0 + 102 * 100.0 / 256);
  EXPECT_EQ(*DopplergramClickFreq(-3000, 10.0, 100.0), 10.0 + 3102 * 100.0 / 256);
}

}  // namespace
}  // namespace analysis
