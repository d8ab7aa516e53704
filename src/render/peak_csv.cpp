#include "peak_csv.h"

#include "dsp_commands.h"
#include "peak_estimate.h"
#include "peak_row.h"
#include "recorded_words.h"
#include "render.h"

namespace cli {
namespace {
constexpr std::size_t kFlushBytes = 1 << 16;
}

PeakCsv::PeakCsv(const std::string& path) : file_(path) {
  if (file_.Error()) throw RenderError("cannot write " + path + ": " + *file_.Error());
  pending_ = peaklog::kPeakLogHeader;
}

void PeakCsv::Flush() {
  if (!file_.Write(pending_)) throw RenderError("cannot write " + file_.Path() + ": " + *file_.Error());
  pending_.clear();
}

void PeakCsv::Tick(const analysis::BinLevels& levels, const analysis::SampleBlock& block,
                   const Column& column, bool) {
  if (!column.Fresh) {
    tracker_.Forget();
    return;
  }
  const double rate = SampleRateOf(column.Tuning.ScanWidthCode);
  // The offset is measured from the frequency the board's oscillator really runs at.
  const analysis::PeakEstimate peak =
      tracker_.Measure(levels, block, dsplink::TunedFrequency(column.Tuning.CentreFreq), rate);
  // A carrier faded into the noise, or a weak one not yet confirmed, is no measurement.
  if (!peak.Measured) return;
  // The live row's own times, as its sidecar recorded them.
  peaklog::AppendPeakLine(pending_, peaklog::MakePeakRow(column.TickUtc, column.WindowUtc,
                                                         column.Tuning.CentreFreq, rate, peak));
  if (pending_.size() >= kFlushBytes) Flush();
}

void PeakCsv::Commit() {
  Flush();
  if (const auto why = file_.Commit()) throw RenderError("cannot write " + file_.Path() + ": " + *why);
}

}  // namespace cli
