/*
 * Turns each log power spectrum into a row of points, one per displayed bin, and feeds the same
 * values to the peak search. The points are kept, so the next call can paint them over in white.
 */
#include "spectrum_trace.h"

#include "pixels.h"
#include "rounding.h"

namespace analysis {
namespace {

constexpr int kBottomRow = kImage2Height - 1;
constexpr QRgb kWhite = 0xffffffff;
constexpr QRgb kBlack = 0xff000000;

}  // namespace

int TraceRow(double v, double DisplayGain) {
  // For v = 1 and gain 2, y = 82.5 rounds to the even 82, giving row 164 - 82 = 82.
  double y = (v + DisplayGain) * 165.0 / 6.0;
  if (!(y >= 0.0)) y = 0.0;  // also catches a NaN
  if (y > kBottomRow) y = kBottomRow;
  return kBottomRow - static_cast<int>(RoundHalfEven(y));
}

void SpectrumTrace::Reset() {
  picture_ = QImage(kImage2Width, kImage2Height, QImage::Format_RGB32);
  picture_.fill(kWhite);
  for (int d = 0; d < kDisplayBins; ++d) oldTrace_[d] = QPoint(d, 0);
}

const PeakReadout& SpectrumTrace::DrawSpectrum(const TBinArray& logPower, double DisplayGain,
                                               double CentreFreq, double SampleRate) {
  PeakSearch search;
  std::array<QPoint, kDisplayBins> trace;
  for (int d = 0; d < kDisplayBins; ++d) {
    const double v = logPower[DisplayBin(d)];
    search.Step(v, d);
    trace[d] = QPoint(d, TraceRow(v, DisplayGain));
  }
  // Erasing comes first; afterwards it would cut holes where the traces cross.
  DrawPolyline(picture_, oldTrace_, kWhite);
  DrawPolyline(picture_, trace, kBlack);
  oldTrace_ = trace;
  readout_ = MakePeakReadout(search, CentreFreq, SampleRate);
  return readout_;
}

}  // namespace analysis
