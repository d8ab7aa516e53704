#include "peak_csv.h"

#include "peak_estimate.h"
#include "peak_row.h"
#include "recorded_words.h"
#include "render.h"

namespace cli {
namespace {
constexpr std::size_t kFlushBytes = 1 << 16;
}

PeakCsv::PeakCsv(const std::string& path) : path_(path), file_(QString::fromStdString(path)) {
  if (!file_.open(QIODevice::WriteOnly)) Fail();
  pending_ = peaklog::kPeakLogHeader;
}

void PeakCsv::Fail() {
  const std::string reason = file_.errorString().toStdString();
  file_.cancelWriting();
  throw RenderError("cannot write " + path_ + ": " + reason);
}

void PeakCsv::Tick(const analysis::TBinArray& logPower, const Column& column, bool) {
  const double rate = SampleRateOf(column.Tuning.ScanWidthCode);
  const analysis::PeakEstimate peak = analysis::EstimatePeak(logPower, column.Tuning.CentreFreq, rate);
  pending_ += peaklog::PeakLine(peaklog::MakePeakRow(column.Utc, column.Tuning.CentreFreq, rate, peak));
  if (pending_.size() < kFlushBytes) return;
  if (file_.write(pending_.data(), static_cast<qint64>(pending_.size())) != static_cast<qint64>(pending_.size())) Fail();
  pending_.clear();
}

void PeakCsv::Commit() {
  if (file_.write(pending_.data(), static_cast<qint64>(pending_.size())) != static_cast<qint64>(pending_.size())) Fail();
  pending_.clear();
  if (!file_.commit()) throw RenderError("cannot write " + path_ + ": " + file_.errorString().toStdString());
}

}  // namespace cli
