#pragma once
// One row of the peak log and its CSV text.

#include <string>

#include "clock.h"
#include "peak_estimate.h"

namespace peaklog {

// The first line of every peak log.
inline constexpr char kPeakLogHeader[] =
    "utc,centre_hz,sample_rate,peak_hz,peak_db,noise_db,snr_db\n";

struct PeakRow {
  platform::Micros Utc = 0;  // [µs since 1970-01-01T00:00:00Z]
  double CentreFreq = 0.0;   // [Hz]
  double SampleRate = 0.0;   // [Hz] complex samples per second of the scan width
  double PeakFreq = 0.0;     // [Hz]
  double PeakLevel = 0.0;    // [dB]
  double NoiseLevel = 0.0;   // [dB]
  double Snr = 0.0;          // [dB]
};

// The row of one tick: the peak measured on its spectrum at the tuning it was taken with.
PeakRow MakePeakRow(platform::Micros utc, double CentreFreq, double SampleRate,
                    const analysis::PeakEstimate& peak);

// ISO 8601 in UTC to the millisecond (truncated), "2026-12-24T01:02:03.456Z".
std::string UtcText(platform::Micros utc);

// The row as one CSV line ending in "\n": frequencies to the microhertz, levels to the
// millidecibel, "." as the decimal point whatever the locale.
std::string PeakLine(const PeakRow& row);

}  // namespace peaklog
