/*
 * Turns a finished peak search into numbers and texts, converting bels to decibels and the display
 * index to a frequency.
 */
#include "peak.h"

#include "number_text.h"

namespace analysis {

PeakReadout MakePeakReadout(const PeakSearch& search, double CentreFreq, double SampleRate) {
  PeakReadout r;
  r.PeakLevel = search.PeakLevel;
  r.PeakIndex = search.PeakIndex;
  r.LevelText = texts::FixedForm(search.PeakLevel * 10.0) + " dB";
  r.PeakFreq = DisplayFrequency(search.PeakIndex, CentreFreq, SampleRate);
  r.FreqText = texts::FixedForm(r.PeakFreq) + " Hz";
  return r;
}

}  // namespace analysis
