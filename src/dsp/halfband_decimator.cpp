/*
 * Filters and halves the rate in one step, adding the two samples that share a tap before
 * multiplying and skipping the taps known to be zero. The constructor accepts only taps for which
 * that shortcut gives the full FIR sum. Between calls the last length_ - 1 samples stay at the
 * front of the buffers and haveOne_ remembers an unpaired input, so blocks of odd length join up
 * correctly.
 */
#include "halfband_decimator.h"

#include <algorithm>
#include <stdexcept>

#include "chunked.h"

namespace board {

namespace {
constexpr std::size_t kChunk = 512;  // inputs per pass over the buffer
}

HalfbandDecimator::HalfbandDecimator(std::span<const double> taps) : length_(taps.size()) {
  // A length of 4m - 1 puts the centre at an odd index, apart from the even-indexed taps that form
  // the pairs: 19 taps have their centre at 9 and pairs starting at 0, 2, 4, 6 and 8.
  if (length_ < 3 || length_ % 4 != 3) throw std::invalid_argument("halfband: bad length");
  const std::size_t centre = (length_ - 1) / 2;
  for (std::size_t t = 0; t < length_; ++t) {
    // The comparisons are exact, so a table whose halves differ in the last bit is refused.
    const bool mirrored = taps[t] == taps[length_ - 1 - t];
    const bool zeroWhereDue = (t % 2 == 0) || t == centre || taps[t] == 0.0;
    if (!mirrored || !zeroWhereDue) throw std::invalid_argument("halfband: bad taps");
  }
  for (std::size_t t = 0; t < centre; t += 2) pairTaps_.push_back(taps[t]);
  centreTap_ = taps[centre];
  bufRe_.assign(length_ - 1 + kChunk, 0.0);
  bufIm_.assign(bufRe_.size(), 0.0);
}

void HalfbandDecimator::Reset() {
  std::fill(bufRe_.begin(), bufRe_.end(), 0.0);
  std::fill(bufIm_.begin(), bufIm_.end(), 0.0);
  haveOne_ = false;
}

std::size_t HalfbandDecimator::Process(const double* re, const double* im, std::size_t n,
                                       double* outRe, double* outIm) {
  return ProcessInChunks(re, im, n, outRe, outIm, kChunk,
                         [this](const double* r, const double* i, std::size_t part, double* o,
                                double* q) { return ProcessChunk(r, i, part, o, q); });
}

std::size_t HalfbandDecimator::ProcessChunk(const double* re, const double* im, std::size_t n,
                                            double* outRe, double* outIm) {
  const std::size_t history = length_ - 1;
  const std::size_t centre = history / 2;
  const std::size_t pairs = pairTaps_.size();
  std::copy(re, re + n, bufRe_.begin() + history);
  std::copy(im, im + n, bufIm_.begin() + history);

  std::size_t written = 0;
  // An output falls on the second input of each pair, which is the first new sample if one is
  // already waiting. From a fresh start, 5 inputs give outputs at the 2nd and 4th and leave one
  // over; 3 more then give outputs at their 1st and 3rd.
  for (std::size_t last = history + (haveOne_ ? 0 : 1); last < history + n; last += 2) {
    const double* xr = bufRe_.data() + last - history;
    const double* xi = bufIm_.data() + last - history;
    double accRe = centreTap_ * xr[centre];
    double accIm = centreTap_ * xi[centre];
    for (std::size_t s = 0; s < pairs; ++s) {
      const std::size_t a = 2 * s;
      // Offsets a and b lie equally far from the centre and so share one tap.
      const std::size_t b = history - 2 * s;
      accRe += pairTaps_[s] * (xr[a] + xr[b]);
      accIm += pairTaps_[s] * (xi[a] + xi[b]);
    }
    outRe[written] = accRe;
    outIm[written] = accIm;
    ++written;
  }
  if (n % 2 == 1) haveOne_ = !haveOne_;

  std::copy(bufRe_.begin() + n, bufRe_.begin() + n + history, bufRe_.begin());
  std::copy(bufIm_.begin() + n, bufIm_.begin() + n + history, bufIm_.begin());
  return written;
}

}  // namespace board
