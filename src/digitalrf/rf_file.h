#pragma once
// One Digital RF data file while it is written: rf_data (rows × subchannels complex float32,
// chunked, gzip, grown only by what is written) and rf_data_index (one row per contiguous
// block). Rows are gathered in memory and written a whole chunk at a time, so that a chunk is
// compressed once; Close() writes the rest.

#include <complex>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "channel_properties.h"
#include "hdf5_handle.h"

namespace digitalrf {

// What each file of one writer run says about the run.
struct RunAttributes {
  int sequenceNumber = 0;
  std::uint64_t initUtcTimestamp = 0;  // [s] the run's first sample ÷ rate
  std::uint64_t computerTime = 0;      // [s] wall clock when the file was made
  std::string uuid;
};

class RfFile {
 public:
  // A new, empty file at `path` (which must not exist).
  RfFile(const std::string& path, const ChannelProperties& properties, const RunAttributes& run);
  // An existing file, to go on writing at its end.
  RfFile(const std::string& path, const ChannelProperties& properties);
  ~RfFile();
  RfFile(const RfFile&) = delete;
  RfFile& operator=(const RfFile&) = delete;

  // The last sample index in the file, written or gathered; -1 when it holds none.
  std::int64_t LastSample() const { return lastSample_; }
  // Adds `count` rows starting at global sample `sample` (after LastSample()).
  void Append(std::int64_t sample, const std::complex<float>* rows, std::int64_t count);
  // Writes what is gathered and closes the file.
  void Close();

 private:
  void Open(const std::string& path);
  void WriteRows(std::int64_t rows);
  void WriteIndexRows(std::int64_t upToRow);

  ChannelProperties properties_;
  std::string path_;
  Handle file_;
  Handle data_;
  Handle index_;
  std::int64_t chunkRows_ = 0;
  std::int64_t writtenRows_ = 0;       // rows in rf_data on disk
  std::int64_t writtenIndexRows_ = 0;  // rows in rf_data_index on disk
  std::int64_t lastSample_ = -1;
  std::vector<std::complex<float>> pending_;                   // gathered rows × subchannels
  std::vector<std::pair<std::uint64_t, std::uint64_t>> pendingIndex_;  // (sample, row)
};

}  // namespace digitalrf
