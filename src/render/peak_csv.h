#pragma once
// The peak log of a render: one row per tick, the peak measured on the tick's spectrum at the
// tuning it was taken with, as the live peak log writes it; written beside its name and
// renamed when complete.

#include <QSaveFile>
#include <string>

#include "column_renderer.h"

namespace cli {

class PeakCsv final : public TickObserver {
 public:
  // Throws RenderError when the file cannot be started.
  explicit PeakCsv(const std::string& path);
  void Tick(const analysis::TBinArray& logPower, const Column& column, bool drawn) override;
  // Renames the file into place; throws RenderError when that fails.
  void Commit();

 private:
  void Fail();

  std::string path_;
  QSaveFile file_;
  std::string pending_;
};

}  // namespace cli
