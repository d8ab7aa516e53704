#pragma once
// The spectrum trace: the latest spectrum as a black trace on white, one column per displayed
// bin and 27.5 rows per bel of log power plus display gain. The old trace is erased by redrawing it.

#include <QImage>
#include <QPoint>
#include <array>

#include "fft.h"
#include "peak.h"

namespace analysis {

inline constexpr int kImage2Width = 205;
inline constexpr int kImage2Height = 165;

// Row of the trace point for log power v [B] at the display gain [10 dB].
int TraceRow(double v, double DisplayGain);

class SpectrumTrace {
 public:
  SpectrumTrace() { Reset(); }

  // White picture and the old trace along the top row, as at start-up.
  void Reset();
  // Draws the trace of the log power, finds the peak and makes its readout, which also
  // becomes PeakFreq.
  const PeakReadout& DrawSpectrum(const TBinArray& logPower, double DisplayGain, double CentreFreq,
                                  double SampleRate);

  // The picture.
  const QImage& Picture() const { return picture_; }
  // The points of the trace last drawn, erased by the next one.
  const std::array<QPoint, kDisplayBins>& OldTrace() const { return oldTrace_; }
  // [Hz] the last tick's peak; the "Centre" button tunes to it.
  double PeakFreq() const { return readout_.PeakFreq; }
  // The last readout; texts empty until the first tick.
  const PeakReadout& Readout() const { return readout_; }

 private:
  QImage picture_;
  std::array<QPoint, kDisplayBins> oldTrace_;
  PeakReadout readout_;
};

}  // namespace analysis
