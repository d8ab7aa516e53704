#pragma once
// Frequency and level under the mouse on either picture, and the frequency a click tunes to.
// They invert the scales of the trace and the dopplergram at the tuning of the moment.

#include <QImage>
#include <optional>
#include <string>

namespace analysis {

// Image2: column X is display index X; rows stand 2.75 per dB above the bottom row.
double Image2CursorFreq(int X, double CentreFreq, double SampleRate);  // [Hz]
double Image2CursorLevel(int Y, double DisplayGain);                   // [dB]
double Image2ClickFreq(int X, double CentreFreq, double SampleRate);   // [Hz]

// Image1: rows at and below the baseline show no spectrum.
bool Image1ShowsSpectrum(int Y);
double Image1CursorFreq(int Y, double CentreFreq, double SampleRate);  // [Hz]
// From the red component of the pixel; no level outside the picture.
std::optional<double> Image1CursorLevel(const QImage& Image1, int X, int Y, double DisplayGain);
// No frequency for a click at or below the baseline: it does not retune.
std::optional<double> Image1ClickFreq(int Y, double CentreFreq, double SampleRate);

// What the Cursor box shows after a move: hidden, or texts of Label8 and Label7. A level left
// empty (outside Image1) means the frequency alone changes.
struct CursorReadout {
  bool Visible = false;
  std::string FreqText;                  // Label8, "1039.84 Hz"
  std::optional<std::string> LevelText;  // Label7, "59.64 dB"
};

CursorReadout Image2MouseMove(int X, int Y, double CentreFreq, double SampleRate,
                              double DisplayGain);
CursorReadout Image1MouseMove(const QImage& Image1, int X, int Y, double CentreFreq,
                              double SampleRate, double DisplayGain);

}  // namespace analysis
