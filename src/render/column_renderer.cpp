#include "column_renderer.h"

#include <algorithm>

#include "column_spectrum.h"
#include "display_index.h"
#include "dopplergram.h"
#include "render.h"
#include "spectrum.h"
#include "tuning.h"
#include "peak_row.h"
#include "window_freshness.h"
#include "window_time.h"

namespace cli {
namespace {

using platform::kMicrosPerDay;
using platform::Micros;

constexpr std::size_t kWordBlock = 1 << 16;
constexpr std::uint64_t kProgressEvery = 256;  // [ticks]

// The sample rings as the decoder fills them: an I word at the index, a Q word at the index
// and then the next slot.
class Rings {
 public:
  Rings(WordSource& source, bool firstWordIsQ) : source_(source), nextIsQ_(firstWordIsQ) {
    buffer_.resize(kWordBlock);
  }
  // Takes words until `words` are in; false when the recording ends first.
  bool FeedUntil(std::uint64_t words) {
    while (taken_ < words) {
      if (pos_ == len_) {
        len_ = source_.Read(buffer_.data(), buffer_.size());
        pos_ = 0;
        if (len_ == 0) return false;
      }
      const std::size_t n =
          static_cast<std::size_t>(std::min<std::uint64_t>(words - taken_, len_ - pos_));
      for (std::size_t i = 0; i < n; ++i) Store(buffer_[pos_ + i]);
      pos_ += n;
      taken_ += n;
    }
    return true;
  }
  std::uint64_t Taken() const { return taken_; }

  std::array<std::int32_t, analysis::kBins> SampleI{};
  std::array<std::int32_t, analysis::kBins> SampleQ{};
  std::uint16_t SampleIndex = 0;

 private:
  void Store(std::int32_t w) {
    if (nextIsQ_) {
      SampleQ[SampleIndex] = w;
      SampleIndex = static_cast<std::uint16_t>((SampleIndex + 1) % analysis::kBins);
    } else {
      SampleI[SampleIndex] = w;
    }
    nextIsQ_ = !nextIsQ_;
  }

  WordSource& source_;
  bool nextIsQ_;
  std::vector<std::int32_t> buffer_;
  std::size_t pos_ = 0, len_ = 0;
  std::uint64_t taken_ = 0;
};

double TimeOfDayAt(const Timeline& timeline, Micros offset) {
  Micros local = timeline.StartUtc + timeline.OffsetMinutes * 60 * platform::kMicrosPerSecond + offset;
  local %= kMicrosPerDay;
  if (local < 0) local += kMicrosPerDay;
  return static_cast<double>(local) / static_cast<double>(kMicrosPerDay);
}

}  // namespace

RenderCounts RenderColumns(const Timeline& timeline, WordSource& words,
                           const PictureSettings& settings, ColumnSink& sink,
                           TickObserver* observer, RenderListener* listener) {
  Rings rings(words, timeline.FirstWordIsQ);
  analysis::Spectrum spectrum;
  const analysis::HannWeights weights;
  const analysis::GreyOfPower grey(settings.DisplayGain);
  controls::Tuning interval;  // counts the ticks of a column as the live tick does
  interval.SetSampleInterval(settings.SampleInterval);
  peaklog::WindowFreshness freshness;
  peaklog::WindowTime windowTime(timeline.CentreDelay ? timeline.CentreDelay
                                                      : peaklog::WindowCentreDelay);

  TickSchedule schedule(timeline);
  const std::uint64_t skipped = timeline.FirstWordIsQ ? 1 : 0;
  // Samples from before the recording are unknown: the rings start at zero, as after start-up.
  double lastLineTime = TimeOfDayAt(timeline, 0);
  const std::uint64_t total = std::max<std::uint64_t>(words.TotalWords(), 1);
  RenderCounts counts;
  Column column;
  while (const auto tick = schedule.Next()) {
    if (!rings.FeedUntil(tick->Words)) {
      if (!timeline.Ticks.empty())
        throw RenderError("the sidecar does not fit the log: a tick at word " +
                          std::to_string(tick->Words) + " lies beyond its " +
                          std::to_string(rings.Taken()) + " words");
      break;
    }
    column.Tick = counts.Ticks++;
    column.Utc = timeline.StartUtc + tick->Offset;
    column.TickUtc = tick->Utc;
    column.TimeOfDay = TimeOfDayAt(timeline, tick->Offset);
    column.Tuning = timeline.TuningAt(tick->Words > skipped ? (tick->Words - skipped) / 2 : 0);
    const double rate = SampleRateOf(column.Tuning.ScanWidthCode);
    const std::uint64_t stored = rings.Taken() > skipped ? (rings.Taken() - skipped) / 2 : 0;
    column.Fresh = freshness.Tick(
        {column.Tuning.CentreFreq, rate, column.Tuning.InputGain, stored, true,
         peaklog::SamplesAfterSilence(rings.SampleI, rings.SampleQ, rings.SampleIndex)});
    // The live tick's rule on the recorded ticks' readings: a raw log's rows come out as its
    // live rows were written.
    column.WindowUtc = windowTime.Tick(tick->Offset, tick->Utc, stored, rate);
    const bool drawn = interval.CountTick();
    if (listener && counts.Ticks % kProgressEvery == 0)
      listener->Progress(static_cast<double>(rings.Taken()) / static_cast<double>(total));
    // A tick's spectrum depends on nothing but the rings: one that nobody sees is not made.
    if (!drawn && !observer) continue;
    spectrum.LoadBlock(rings.SampleI, rings.SampleQ, rings.SampleIndex);
    analysis::TBinArray power = spectrum.BlockRe();
    analysis::TBinArray imaginary = spectrum.BlockIm();
    analysis::ComputePower(power, imaginary, spectrum.Tables(), weights);
    if (drawn) {
      // The live picture's own column, from the same power.
      const analysis::ColumnPixels pixels = analysis::MakeDopplerColumn(
          power, grey, lastLineTime, column.TimeOfDay, settings.SampleInterval);
      column.Rows = pixels.Rows;
      column.HourLabel = pixels.HourLabel;
      lastLineTime = column.TimeOfDay;
      sink.Add(column);
      ++counts.Columns;
    }
    if (observer) {
      // The levels are LogPower of this power, as the live tick's; taken where they are read.
      observer->Tick(analysis::BinLevels::OfPower(power),
                     {spectrum.SamplesRe(), spectrum.SamplesIm()}, column, drawn);
    }
  }
  counts.Words = rings.Taken();
  return counts;
}

}  // namespace cli
