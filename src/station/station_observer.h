#pragma once
// What the station tells those who follow it as it runs (a web page, an upload queue, the
// bookkeeping of more channels): each tick's measurement with its new dopplergram column,
// each grab written, each day closed. The calls come on the station's thread, from inside its
// loop, while the port's bytes wait: an observer copies what it needs and returns at once
// (work that takes time goes to a thread or a process of its own).

#include <QImage>
#include <string>
#include <vector>

#include "clock.h"
#include "instrument_port.h"
#include "peak_row.h"

namespace station {

struct StationTick {
  platform::Micros utc;          // [µs since 1970, UTC] when the tick was measured
  const TickReport& report;      // the tuning, the peak estimate and the spectrum (logPower)
  const peaklog::PeakRow& row;   // the row the day's peak CSV got (and latest.csv will)
  // The dopplergram column drawn at this tick (1 pixel wide, the picture's height, time
  // marks included); null when the tick drew none (interval > 1, paused).
  const QImage* column;
};

// The files one grab wrote, each empty when its write failed.
struct GrabFiles {
  platform::Micros at = 0;  // [µs UTC] the grab's mark
  std::string grab;         // DAY/YYYYMMDDTHHMMZ.png
  std::string latestPicture;
  std::string latestPeaks;
};

// A UTC day whose files are complete: its raw logs (with their sidecars beside them) and its
// peak CSV. Its pictures are being rendered when this is told (quenmark capture renders
// them in a process of its own); each appears under its name when its render is done.
struct ClosedDay {
  platform::Micros day = 0;  // [µs UTC] the day's midnight
  std::string folder;
  std::vector<std::string> logs;
  std::string peaks;
  std::vector<std::string> pictures;
};

class StationObserver {
 public:
  virtual ~StationObserver() = default;
  virtual void TickMeasured(const StationTick& /*tick*/) {}
  virtual void GrabWritten(const GrabFiles& /*files*/) {}
  virtual void DayClosed(const ClosedDay& /*day*/) {}
};

}  // namespace station
