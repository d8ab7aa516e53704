#include "window_time.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "window_freshness.h"

namespace peaklog {
namespace {

using platform::Micros;

constexpr Micros kTick = 1'250'000;       // [µs]
constexpr Micros kLine = 4'167;           // [µs] from a sample's period end to its arrival
constexpr Micros kCentre = 1'000'000;     // [µs] the centre delay the rows are given
constexpr Micros kUtc = 1'798'074'172'000'000;  // [µs since 1970] at steady time 0
constexpr Micros kMaxWait = 300'000;      // [µs] the longest a late tick's count is behind
Micros CentreDelay(double) { return kCentre; }

// A board streaming on its own clock to a host that counts what came by each service: after a
// change the samples continue from `base` on a new grid whose first period starts at `start`.
struct Grid {
  double start;   // [µs] steady
  double period;  // [µs] steady, of the board's clock
  std::uint64_t base;
  // Samples whose period ended and which arrived by steady time t.
  std::uint64_t CountBy(double t) const {
    const double whole = std::floor((t - kLine - start) / period);
    return base + static_cast<std::uint64_t>(std::max(0.0, whole));
  }
  // [µs] steady: the end of the period of the newest of `count` samples.
  double PeriodEnd(std::uint64_t count) const {
    return start + static_cast<double>(count - base) * period;
  }
};

enum class Change { None, Restart, Stall };

struct Stream {
  const char* name;
  double rate;      // [samples/s]
  double ppm;       // how much faster the board's clock runs than the computer's
  int promptEvery;  // every so many ticks one counts all that came by it; others are late
  Micros slack;     // [µs] how far from the line's delay after the truth a row may come
  Change change;    // at tick 150
};

void PrintTo(const Stream& s, std::ostream* os) { *os << s.name; }

class WindowTimeOf : public ::testing::TestWithParam<Stream> {};

// Each tick sees the count of samples that came by its time, or, for most, by up to 0.3 s
// before (the driver's batch not yet taken); the rows must come out at the window's true time
// as if every count had been seen the moment its newest sample arrived: the line's delay
// after its period's end and no more, whatever the ticks' own lateness.
TEST_P(WindowTimeOf, TicksLateByVaryingAmountsGiveTheWindowsOwnTime) {
  const Stream& s = GetParam();
  const double period = 1e6 / s.rate / (1.0 + s.ppm * 1e-6);
  // The first sample arrives at steady time 0, on the tick grid: every tick from `aligned` on
  // whose time is a whole number of periods later counts all that came by it.
  Grid grid{-kLine - period, period, 0};
  int aligned = 0;
  WindowTime time(CentreDelay);
  std::optional<std::uint64_t> freshFrom = 0;  // measurements once a window has come since
  std::uint64_t stored = 0;
  std::uint32_t noise = 12345;
  int checked = 0;
  for (int k = 1; k <= 400; ++k) {
    const Micros at = k * kTick;
    noise = noise * 1664525u + 1013904223u;
    const bool prompt = (k - aligned) % s.promptEvery == 0;
    const Micros wait = prompt ? 0 : 1 + static_cast<Micros>(noise % kMaxWait);
    if (k == 150 && s.change == Change::Restart) {
      // A new stream counts from nothing, its first sample arriving now.
      grid = {static_cast<double>(at) - kLine - period, period, 0};
      aligned = k;
      freshFrom = 0;
    }
    const bool stalled = s.change == Change::Stall && k >= 150 && k < 170;
    if (stalled) freshFrom.reset();
    if (k == 170 && s.change == Change::Stall) {
      // The board comes back; the count goes on from where it stopped.
      grid = {static_cast<double>(at) - kLine - period, period, stored};
      aligned = k;
      freshFrom = stored;
    }
    if (!stalled) stored = grid.CountBy(static_cast<double>(at - wait));
    const Micros row = time.Tick(at, kUtc + at, stored, s.rate);
    if (!freshFrom || stored < *freshFrom + FreshSamplesNeeded(s.rate)) continue;
    const double truth = static_cast<double>(kUtc) + grid.PeriodEnd(stored) - kCentre;
    EXPECT_NEAR(static_cast<double>(row) - truth - kLine, 0.0, static_cast<double>(s.slack) + 1.0)
        << "tick " << k << " counting " << stored;
    ++checked;
  }
  EXPECT_GT(checked, 150);
}

// At 80 Hz a tick is 125 samples, at 40 Hz 62.5 and at 2.5 Hz 3.90625: a tick falls on the
// grid every 1, 2 or 32 ticks. A board's clock 100 ppm off moves the lag by up to 9.5 ms over
// the 298 samples (95 s) a 2.5 Hz window takes, and no tick falls on its grid exactly any
// more: their phases step by about 1/32 of a period (10 ms). (The rows ran from -8.0 to
// +13.2 ms there; counted at the ticks alone they lag by up to a period, 320 ms.)
INSTANTIATE_TEST_SUITE_P(
    Streams, WindowTimeOf,
    ::testing::Values(Stream{"80 Hz", 100.0, 0.0, 2, 0, Change::None},
                      Stream{"40 Hz", 50.0, 0.0, 2, 0, Change::None},
                      Stream{"2.5 Hz", 3.125, 0.0, 32, 0, Change::None},
                      Stream{"40 Hz, restarted", 50.0, 0.0, 2, 0, Change::Restart},
                      Stream{"2.5 Hz, stalled", 3.125, 0.0, 32, 0, Change::Stall},
                      Stream{"2.5 Hz, board 100 ppm fast", 3.125, 100.0, 1, 15'000, Change::None},
                      Stream{"2.5 Hz, board 100 ppm slow", 3.125, -100.0, 1, 15'000,
                             Change::None}),
    [](const ::testing::TestParamInfo<Stream>& info) {
      std::string name;
      for (const char c : std::string(info.param.name))
        if (std::isalnum(static_cast<unsigned char>(c))) name += c;
      return name;
    });

}  // namespace
}  // namespace peaklog
