#pragma once
// Frequency and level under the mouse on either picture, and the frequency a click tunes to.
// They invert the scales of the trace and the dopplergram at the tuning of the moment.

#include <QImage>
#include <optional>
#include <string>

namespace analysis {

// The spectrum trace: column X is display index X; rows stand 2.75 per dB above the bottom row.
double SpectrumCursorFreq(int X, double CentreFreq, double SampleRate);  // [Hz]
double SpectrumCursorLevel(int Y, double DisplayGain);                   // [dB]
double SpectrumClickFreq(int X, double CentreFreq, double SampleRate);   // [Hz]

// The dopplergram: rows at and below the baseline show no spectrum.
bool DopplergramRowShowsSpectrum(int Y);
double DopplergramCursorFreq(int Y, double CentreFreq, double SampleRate);  // [Hz]
// From the red component of the pixel; no level outside the picture.
std::optional<double> DopplergramCursorLevel(const QImage& picture, int X, int Y,
                                             double DisplayGain);
// No frequency for a click at or below the baseline: it does not retune.
std::optional<double> DopplergramClickFreq(int Y, double CentreFreq, double SampleRate);

// What the Cursor box shows after a move: hidden, or its frequency and level texts. A level
// left empty (outside the dopplergram) means the frequency alone changes.
struct CursorReadout {
  bool Visible = false;
  std::string FreqText;                  // "1039.84 Hz"
  std::optional<std::string> LevelText;  // "59.64 dB"
};

CursorReadout SpectrumCursorAt(int X, int Y, double CentreFreq, double SampleRate,
                               double DisplayGain);
CursorReadout DopplergramCursorAt(const QImage& picture, int X, int Y, double CentreFreq,
                                  double SampleRate, double DisplayGain);

}  // namespace analysis
