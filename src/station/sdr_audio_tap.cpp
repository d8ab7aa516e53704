#include "sdr_audio_tap.h"

#include <algorithm>

namespace station {
namespace {

constexpr std::int64_t kBehindFor = 10;  // [s] of blocks that all find the clock ahead

}  // namespace

void SdrAudioTap::operator()(std::size_t silence, const std::vector<const double*>& channels,
                             std::size_t n) {
  if (next_ >= 0) next_ += static_cast<std::int64_t>(silence);
  if (n == 0 || channels.empty()) return;
  // The block's last sample is now: its first is n samples earlier.
  const std::int64_t now = utcMicros_();
  const std::int64_t first = now / 1000 * rate_ / 1000 - static_cast<std::int64_t>(n);
  const std::int64_t tolerance = rate_ / 20;
  const std::int64_t behind = first - next_;  // a late block makes it larger, never smaller
  if (next_ < 0 || behind < -tolerance) {
    next_ = first;
    behindFrom_ = -1;
  } else if (behind > tolerance) {
    if (behindFrom_ < 0) {
      behindFrom_ = next_;
      leastBehind_ = behind;
    }
    leastBehind_ = std::min(leastBehind_, behind);
    if (next_ - behindFrom_ >= kBehindFor * rate_) {
      next_ += leastBehind_;
      behindFrom_ = -1;
    }
  } else {
    behindFrom_ = -1;
  }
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
