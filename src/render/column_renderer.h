#pragma once
// The live chain over a recording: its words go into the sample rings as the decoder stores
// them, and at each tick the rings' block is windowed and transformed; every SampleInterval
// ticks a dopplergram column is made from it, with the time marks of the tick's time.

#include <array>
#include <cstdint>
#include <vector>

#include "clock.h"
#include "fft.h"
#include "peak_estimate.h"
#include "log_sidecar.h"
#include "recorded_words.h"

namespace cli {

struct RenderListener;
struct PictureSettings;

inline constexpr int kColumnRows = 220;  // rows 0..219: spectrum, baseline, time marks

struct Column {
  std::array<std::uint8_t, kColumnRows> Rows{};  // grey of each row
  platform::Micros Utc = 0;   // [µs since 1970] of its tick: the start plus its steady time
  // [µs since 1970] the calendar time its tick was stamped with live (its peak row's time),
  // which a step of the wall clock moves; Utc goes forward whatever the clock did.
  platform::Micros TickUtc = 0;
  double TimeOfDay = 0.0;     // [day] local time of its tick, as the time marks saw it
  bool HourLabel = false;     // its hour tick brings a label, drawn left of it
  dsplink::LogTuning Tuning;  // at its tick
  std::uint64_t Tick = 0;     // its tick, counted from 0
  // Its tick's window was full of fresh samples at its tuning: its peak is a measurement.
  bool Fresh = false;
  // [µs since 1970] when the middle of its tick's window was at the input, from where the
  // window's samples lie in the recording (its peak row's window_utc).
  platform::Micros WindowUtc = 0;
};

class ColumnSink {
 public:
  virtual ~ColumnSink() = default;
  virtual void Add(const Column& column) = 0;
};

// Sees every tick's spectrum, its levels the live tick's BlockIm, and its block before the
// window.
class TickObserver {
 public:
  virtual ~TickObserver() = default;
  virtual void Tick(const analysis::BinLevels& levels, const analysis::SampleBlock& block,
                    const Column& column, bool drawn) = 0;
};

struct RenderCounts {
  std::uint64_t Ticks = 0;
  std::uint64_t Columns = 0;
  std::uint64_t Words = 0;  // words taken into the rings
};

// Runs the recording through: Throws RenderError when a recorded tick needs words the
// recording does not have.
RenderCounts RenderColumns(const Timeline& timeline, WordSource& words,
                           const PictureSettings& settings, ColumnSink& sink,
                           TickObserver* observer, RenderListener* listener);

}  // namespace cli
