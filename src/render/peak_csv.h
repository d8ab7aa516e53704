#pragma once
// The peak log of a render: one row per tick that measured, the peak measured on the tick's
// spectrum and block at the tuning it was taken with, as the live peak log writes it; written beside its name and
// renamed when complete.

#include <string>

#include "column_renderer.h"
#include "peak_tracker.h"
#include "whole_file.h"

namespace cli {

class PeakCsv final : public TickObserver {
 public:
  // Throws RenderError when the file cannot be started.
  explicit PeakCsv(const std::string& path);
  void Tick(const analysis::BinLevels& levels, const analysis::SampleBlock& block,
            const Column& column, bool drawn) override;
  // Renames the file into place; throws RenderError when that fails.
  void Commit();

 private:
  void Flush();

  platform::WholeFileWriter file_;
  std::string pending_;
  analysis::PeakTracker tracker_;
};

}  // namespace cli
