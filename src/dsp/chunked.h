#pragma once
// Feeds a complex block to a filter stage in pieces that fit its work buffer.

#include <algorithm>
#include <cstddef>

namespace board {

// Calls chunk(re, im, part, outRe, outIm) for consecutive parts of at most `most` inputs;
// returns the outputs written in all.
template <typename Chunk>
std::size_t ProcessInChunks(const double* re, const double* im, std::size_t n, double* outRe,
                            double* outIm, std::size_t most, Chunk&& chunk) {
  std::size_t written = 0;
  while (n > 0) {
    const std::size_t part = std::min(n, most);
    written += chunk(re, im, part, outRe + written, outIm + written);
    re += part;
    im += part;
    n -= part;
  }
  return written;
}

}  // namespace board
