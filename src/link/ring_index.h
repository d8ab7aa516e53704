#pragma once
// Rings of 256 entries: the transmit ring and the sample rings step with NextIndex.

#include <cstdint>

namespace dsplink {

constexpr int kRingSize = 256;

// i + 1, and 0 after 255.
constexpr std::uint16_t NextIndex(std::uint16_t i) {
  return static_cast<std::uint16_t>((i + 1) % kRingSize);
}

}  // namespace dsplink
