/*
 * Turns a mouse position on either picture into frequency and level texts, or a click into a
 * frequency. Image1's move and click both give nothing from the baseline down. No state is kept,
 * so the caller passes the current tuning and gain each time.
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

double Image2CursorFreq(int X, double CentreFreq, double SampleRate) {
  return CentreFreq + SampleRate * ((X - kCentreIndex) / 256.0);
}

double Image2CursorLevel(int Y, double DisplayGain) {
  // A 32-bit product: positions far outside the picture while a button is held still fit.
  const std::int32_t rows = (kImage2BottomRow - MouseCoordinate(Y)) * 60;
  // At zero gain row 164 reads 0 dB and row 0 reads 164 * 60 / 165 = 59.64 dB.
  return rows / 165.0 - DisplayGain * 10.0;
}

double Image2ClickFreq(int X, double CentreFreq, double SampleRate) {
  return CentreFreq + (X - kCentreIndex) * SampleRate / 256.0;
}

bool Image1ShowsSpectrum(int Y) {
  return Y < kBaselineRow;
}

double Image1CursorFreq(int Y, double CentreFreq, double SampleRate) {
  // Rows run against frequency: row 102 is the centre, and a smaller Y gives a higher frequency.
  return CentreFreq + SampleRate * ((kCentreIndex - Y) / 256.0);
}

std::optional<double> Image1CursorLevel(const QImage& Image1, int X, int Y, double DisplayGain) {
  if (!Image1.valid(X, Y)) return std::nullopt;
  const std::int32_t steps = (255 - qRed(Image1.pixel(X, Y))) * 60;
  // Darker means stronger: red 155 gives 100 * 60 / 256 = 23.44 dB at zero gain.
  return steps / 256.0 - DisplayGain * 10.0;
}

std::optional<double> Image1ClickFreq(int Y, double CentreFreq, double SampleRate) {
  if (!Image1ShowsSpectrum(Y)) return std::nullopt;
  return CentreFreq + (kCentreIndex - Y) * SampleRate / 256.0;
}

CursorReadout Image2MouseMove(int X, int Y, double CentreFreq, double SampleRate,
                              double DisplayGain) {
  return CursorReadout{true, HzText(Image2CursorFreq(X, CentreFreq, SampleRate)),
                       DbText(Image2CursorLevel(Y, DisplayGain))};
}

CursorReadout Image1MouseMove(const QImage& Image1, int X, int Y, double CentreFreq,
                              double SampleRate, double DisplayGain) {
  if (!Image1ShowsSpectrum(Y)) return CursorReadout{};
  CursorReadout r{true, HzText(Image1CursorFreq(Y, CentreFreq, SampleRate)), std::nullopt};
  // Left of or above the picture the frequency is still given; only the level stays unset.
  if (const auto level = Image1CursorLevel(Image1, X, Y, DisplayGain)) r.LevelText = DbText(*level);
  return r;
}

}  // namespace analysis
