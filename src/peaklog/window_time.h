#pragma once
// When the signal in the middle of a tick's window was at the board's input.
//
// A tick knows for sure only how many samples have come by its steady time. The samples come
// late by a delay that varies (the line, the driver's batches, the time since the last one
// came), and the board's clock is not the computer's. A tick's lag, its time less its count's
// time on the samples' grid (count / rate), is that delay plus the clocks' offset; the least
// lag among recent ticks belongs to the one that came closest after its newest sample, and
// the newest sample of every later tick came that lag after its own grid time. The ticks
// taken are those whose count lies within the samples a window needs (its 256 after the
// filters' span), so a measurement's time depends on nothing older than its own window: a
// render of a raw log, whose sidecar holds the same ticks, gives the same time, and a stream
// or scan width that restarted has gone from it by the time the window is fresh again. Over
// that span (3 s at 80 Hz, 95 s at 2.5 Hz) a board clock 100 ppm off moves the least lag by
// 0.3 to 10 ms, a small part of a sample period at either end.

#include <cstdint>
#include <deque>

#include "clock.h"

namespace peaklog {

class WindowTime {
 public:
  // centreDelay: [µs] at a sample rate, how long before the end of its newest sample's period
  // the middle of a window's signal was at the input (WindowCentreDelay for the board's words).
  explicit WindowTime(platform::Micros (*centreDelay)(double SampleRate));

  // One tick at steady time `at` and calendar time `utc` [µs], with `stored` samples come so
  // far at SampleRate [samples/s]: the calendar time [µs since 1970] of its window's middle.
  platform::Micros Tick(platform::Micros at, platform::Micros utc, std::uint64_t stored,
                        double SampleRate);

 private:
  struct Seen {
    platform::Micros at;   // [µs] steady
    std::uint64_t stored;  // [samples]
  };
  // [µs] how much later for its count `a` came than `b`: a's lag less b's.
  double LaterThan(const Seen& a, const Seen& b) const;

  platform::Micros (*centreDelay_)(double);
  double rate_ = 0.0;        // [samples/s] of the ticks held
  double period_ = 0.0;      // [µs] one sample at rate_
  // The ticks that may still give the least lag: oldest first, counts and lags rising, so the
  // front has the least (a tick later for its count than a newer one never gives it again).
  std::deque<Seen> seen_;
};

}  // namespace peaklog
