#pragma once
// Writes one Digital RF channel: its properties, then samples into one file per file window
// under one subdirectory per subdirectory window. The file being written is named tmp.rf@….h5
// and renamed when its window is over or the writer closes. Reopening a channel that holds data
// goes on at the end of it: an existing file of the window is appended to, never written over,
// and samples at or before what is there are dropped.

#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "channel_properties.h"
#include "rf_file.h"

namespace digitalrf {

struct WriterOptions {
  ChannelProperties properties;
  std::string uuid;                                // the run's identity, in every file
  std::function<std::int64_t()> wallClockSeconds;  // computer_time; the system's when empty
};

class ChannelWriter {
 public:
  // Makes `directory` (and its parents) and its properties file, or checks the one there;
  // throws Error when it holds a channel of other properties.
  ChannelWriter(std::string directory, WriterOptions options);
  ~ChannelWriter();
  ChannelWriter(const ChannelWriter&) = delete;
  ChannelWriter& operator=(const ChannelWriter&) = delete;

  // Writes `count` rows (each `subchannels` complex samples) from global sample `sample` on.
  // A jump ahead of the last sample is a gap. Returns how many rows were written: rows at or
  // before the channel's last sample are dropped.
  std::int64_t Write(std::int64_t sample, const std::complex<float>* rows, std::int64_t count);
  // Closes (and renames) the open file; the next Write opens one again.
  void Close();

  const std::string& directory() const { return directory_; }
  const ChannelProperties& properties() const { return options_.properties; }
  // The last sample written through this writer or found in the file it appends to; -1 before.
  std::int64_t LastSample() const { return lastSample_; }

 private:
  void OpenFileFor(std::int64_t sample);

  std::string directory_;
  WriterOptions options_;
  std::unique_ptr<RfFile> file_;
  std::string temporaryPath_;  // of the open file
  std::string finalPath_;
  std::int64_t fileStartMs_ = 0;
  std::int64_t fileEndSample_ = 0;  // first sample after the open file's window
  std::int64_t lastSample_ = -1;
  std::int64_t runFirstSample_ = -1;
  int sequenceNumber_ = 0;
};

}  // namespace digitalrf
