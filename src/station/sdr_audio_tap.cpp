#include "sdr_audio_tap.h"

#include <cstdlib>

namespace station {

void SdrAudioTap::operator()(std::size_t silence, const std::vector<const double*>& channels,
                             std::size_t n) {
  if (next_ >= 0) next_ += static_cast<std::int64_t>(silence);
  if (n == 0 || channels.empty()) return;
  // The block's last sample is now: its first is n samples earlier.
  const std::int64_t now = utcMicros_();
  const std::int64_t first = now / 1000 * rate_ / 1000 - static_cast<std::int64_t>(n);
  if (next_ < 0 || std::llabs(first - next_) > rate_ / 20) next_ = first;
  blocks_.resize(channels.size());
  std::vector<const float*> pointers;
  for (std::size_t c = 0; c < channels.size(); ++c) {
    blocks_[c].assign(channels[c], channels[c] + n);
    pointers.push_back(blocks_[c].data());
  }
  recorder_.Add(next_, pointers, n);
  next_ += static_cast<std::int64_t>(n);
}

}  // namespace station
