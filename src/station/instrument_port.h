#pragma once
// What the station drives: the running instrument (port, boot, tuning, spectrum, dopplergram,
// raw log) behind a small interface, so that the station's own work (files, grabs, days,
// faults) is tested apart from the board, and the instrument class plugs in behind it.

#include <optional>
#include <string>

#include "clock.h"
#include "fft.h"
#include "file_system.h"
#include "peak_estimate.h"

namespace analysis {
class Dopplergram;
}

namespace station {

// What one tick measured.
struct TickReport {
  double centreFreq = 0;  // [Hz] tuning of the tick's spectrum
  double sampleRate = 0;  // [complex samples/s]
  analysis::PeakEstimate peak{};
  bool valid = true;  // the tick's window was full of fresh samples: a measurement
  analysis::TBinArray logPower{};  // [B] per FFT bin: log10(P) - 4, or the floor
  bool columnDrawn = false;        // a dopplergram column was drawn at this tick
  // [µs since 1970, UTC] the tick's calendar time as the instrument read it (the raw log's
  // sidecar holds the same): the peak rows' time.
  platform::Micros utc = 0;
  // [µs since 1970, UTC] when the middle of the tick's window was at the board's input: the
  // peak rows' window_utc.
  platform::Micros windowUtc = 0;
};

class Instrument {
 public:
  virtual ~Instrument() = default;
  // Start-up: the port, the boot when it is set, the tuning. False when the port did not open.
  virtual bool Start() = 0;
  // One tick of 1.25 s; nothing when it did not run or measured nothing new (no port).
  virtual std::optional<TickReport> Tick() = 0;
  virtual const analysis::Dopplergram& Dopplergram() const = 0;
  // True once after the port went away (a USB adapter pulled, the far end closed).
  virtual bool TakePortLost() = 0;
  // The port again, the boot when it is set, the tuning; false while it cannot be opened.
  virtual bool Reopen() = 0;
  // The raw log (and its sidecar) at path, appended to when it exists.
  virtual FileError StartLog(const std::string& path) = 0;
  virtual FileError StopLog() = 0;
  virtual bool Logging() const = 0;
  // A failed write of the raw log, once; logging has stopped then.
  virtual FileError TakeLogError() = 0;
  // The shutdown sequence: board reset, port closed.
  virtual void Shutdown() = 0;
  // Lets the port's bytes be handled for up to timeout [µs] (returns early on a signal).
  virtual void WaitForEvent(platform::Micros timeout) = 0;
  virtual platform::Clock& Clock() = 0;
};

}  // namespace station
