#pragma once
// Reads a Digital RF channel written by any writer: its properties, the contiguous blocks its
// files hold (from each file's rf_data_index), and the samples of a span of time, all
// subchannels at once, block by block. Files named tmp.* are being written and are skipped.

#include <complex>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "channel_properties.h"

namespace digitalrf {

struct Block {
  std::int64_t sample = 0;  // global index of its first sample
  std::int64_t length = 0;  // [samples]
  std::size_t file = 0;     // which of files()
  std::int64_t row = 0;     // its first row in that file's rf_data
};

class ChannelReader {
 public:
  // `directory` is the channel's (holding drf_properties.h5). Throws Error when it is not one
  // or a data file cannot be read.
  explicit ChannelReader(std::string directory);

  const ChannelProperties& properties() const { return properties_; }
  const std::vector<std::string>& files() const { return files_; }
  // Every block, in time order.
  const std::vector<Block>& blocks() const { return blocks_; }
  // The first sample and one past the last; both 0 for a channel without data.
  std::int64_t StartSample() const { return blocks_.empty() ? 0 : blocks_.front().sample; }
  std::int64_t EndSample() const { return blocks_.empty() ? 0 : blocks_.back().sample + blocks_.back().length; }

  // Calls `take(sample, rows, count)` for each stretch of samples in [start, end), in order,
  // with rows of subchannels() complex samples each. Gaps are not called for.
  using Take = std::function<void(std::int64_t sample, const std::complex<float>* rows, std::int64_t count)>;
  void Read(std::int64_t start, std::int64_t end, const Take& take) const;

 private:
  std::string directory_;
  ChannelProperties properties_;
  std::vector<std::string> files_;
  std::vector<Block> blocks_;
};

}  // namespace digitalrf
