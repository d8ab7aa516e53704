/*
 * Converts mouse positions on the trace and the dopplergram into frequencies and levels. The
 * trace's level follows from the row alone, while the dopplergram's is read back from the grey of
 * the pixel. The CursorAt functions turn both values into text, and the click functions return the
 * bare frequency. No state is kept, so a reading is only as good as the tuning and gain passed in.
 */
#include "cursor.h"

#include <cstdint>

#include "display_index.h"
#include "dopplergram.h"
#include "number_text.h"

namespace analysis {
namespace {

constexpr int kImage2BottomRow = 164;

// Mouse positions are 16-bit; anything wider is held to that range.
std::int32_t MouseCoordinate(int v) {
  return v < -32768 ? -32768 : (v > 32767 ? 32767 : v);
}

std::string HzText(double f) {
  return texts::FixedForm(f) + " Hz";
}
std::string DbText(double level) {
  return texts::FixedForm(level) + " dB";
}

}  // namespace

double SpectrumCursorFreq(int X, double CentreFreq, double SampleRate) {
  return CentreFreq + SampleRate * ((X - kCentreIndex) / 256.0);
}

// 165 rows span 60 dB. At gain 0, row 164 reads 0 dB and row 0 reads 164 · 60 / 165 = 59.64 dB.
double SpectrumCursorLevel(int Y, double DisplayGain) {
  // A 32-bit product: positions far outside the picture while a button is held still fit.
  const std::int32_t rows = (kImage2BottomRow - MouseCoordinate(Y)) * 60;
  return rows / 165.0 - DisplayGain * 10.0;
}

double SpectrumClickFreq(int X, double CentreFreq, double SampleRate) {
  return CentreFreq + (X - kCentreIndex) * SampleRate / 256.0;
}

bool DopplergramRowShowsSpectrum(int Y) {
  return Y < kBaselineRow;
}

double DopplergramCursorFreq(int Y, double CentreFreq, double SampleRate) {
  return CentreFreq + SampleRate * ((kCentreIndex - Y) / 256.0);
}

std::optional<double> DopplergramCursorLevel(const QImage& picture, int X, int Y,
                                             double DisplayGain) {
  if (!picture.valid(X, Y)) return std::nullopt;
  // Grey 255 reads 0 dB at gain 0 and grey 0 reads 255 · 60 / 256 = 59.77 dB. Levels beyond either
  // end were clipped when drawn and cannot be recovered.
  const std::int32_t steps = (255 - qRed(picture.pixel(X, Y))) * 60;
  return steps / 256.0 - DisplayGain * 10.0;
}

std::optional<double> DopplergramClickFreq(int Y, double CentreFreq, double SampleRate) {
  if (!DopplergramRowShowsSpectrum(Y)) return std::nullopt;
  return CentreFreq + (kCentreIndex - Y) * SampleRate / 256.0;
}

CursorReadout SpectrumCursorAt(int X, int Y, double CentreFreq, double SampleRate,
                               double DisplayGain) {
  return CursorReadout{true, HzText(SpectrumCursorFreq(X, CentreFreq, SampleRate)),
                       DbText(SpectrumCursorLevel(Y, DisplayGain))};
}

CursorReadout DopplergramCursorAt(const QImage& picture, int X, int Y, double CentreFreq,
                                  double SampleRate, double DisplayGain) {
  if (!DopplergramRowShowsSpectrum(Y)) return CursorReadout{};
  CursorReadout r{true, HzText(DopplergramCursorFreq(Y, CentreFreq, SampleRate)), std::nullopt};
  // Left or right of the picture, or above it, the frequency still gets its text but the level
  // stays empty.
  if (const auto level = DopplergramCursorLevel(picture, X, Y, DisplayGain))
    r.LevelText = DbText(*level);
  return r;
}

}  // namespace analysis
