#pragma once
// One row of the peak log and its CSV text.

#include <string>

#include "clock.h"
#include "peak_estimate.h"

namespace peaklog {

// The first line of every peak log. `utc` is the tick's time; `window_utc` the time the
// measurement belongs to: when the middle of the tick's 256 samples was at the board's input.
inline constexpr char kPeakLogHeader[] =
    "utc,centre_hz,sample_rate,peak_hz,peak_db,noise_db,snr_db,track,window_utc\n";

struct PeakRow {
  platform::Micros Utc = 0;  // [µs since 1970-01-01T00:00:00Z]
  double CentreFreq = 0.0;   // [Hz]
  double SampleRate = 0.0;   // [Hz] complex samples per second of the scan width
  double PeakFreq = 0.0;     // [Hz]
  double PeakLevel = 0.0;    // [dB]
  double NoiseLevel = 0.0;   // [dB]
  double Snr = 0.0;          // [dB]
  bool Tracked = false;      // found near the carrier followed so far (else acquired)
  // The tick's window was full of fresh samples at this tuning: a measurement. Other rows
  // are kept for the chart's gaps and never written to a file.
  bool Valid = true;
  platform::Micros WindowUtc = 0;  // [µs since 1970] the measurement's own time
};

// How long [µs] before the end of the newest sample's period (its count's time, count / rate)
// the middle of a window of the board's samples was at the board's input, at a scan width's
// sample rate [Hz]: 127.5 sample periods and the chain's output delay (its filters' delay
// and the one input sample by which a sample is made before its period ends).
platform::Micros WindowCentreDelay(double SampleRate);
// The scan-width code (0..5) of a sample rate (100 / 2^code samples/s).
int ScanWidthCodeOf(double SampleRate);

// The row of one tick: the peak measured on its spectrum at the tuning it was taken with;
// utc: the tick's time, windowUtc: its window's middle (WindowTime).
PeakRow MakePeakRow(platform::Micros utc, platform::Micros windowUtc, double CentreFreq,
                    double SampleRate, const analysis::PeakEstimate& peak, bool valid = true);

// ISO 8601 in UTC to the millisecond (truncated), "2026-12-24T01:02:03.456Z".
std::string UtcText(platform::Micros utc);
// The same to the microsecond, "2026-12-24T01:02:03.456789Z".
std::string UtcMicrosText(platform::Micros utc);

// The row as one CSV line ending in "\n": frequencies to the nanohertz (a step far below the
// bound's scatter at 80 dB and 2.5 Hz, 0.4 µHz), levels to the millidecibel, "acquired" or
// "tracked", "." as the decimal point whatever the locale.
std::string PeakLine(const PeakRow& row);
// The same line appended to `out`.
void AppendPeakLine(std::string& out, const PeakRow& row);

}  // namespace peaklog
