/*
 * Computes the weighted sum only at inputs where an output falls due, so the outputs that
 * decimation drops cost nothing. ProcessChunk lays each part of a block behind the last Length() -
 * 1 samples of the stream, filters, then moves the tail to the front for the next part. This
 * history and untilOutput_ carry over between calls, so the way a caller splits the stream does
 * not change the outputs.
 */
#include "fir_decimator.h"

#include <algorithm>
#include <stdexcept>

#include "chunked.h"

namespace board {

namespace {
constexpr std::size_t kChunk = 1024;  // inputs per pass over the buffer
}

FirDecimator::FirDecimator(std::span<const double> taps, int decimation)
    : reversed_(taps.rbegin(), taps.rend()), decimation_(decimation) {
  // This check must precede the sizing of the buffers: with no taps, size() - 1 would wrap round
  // to a huge number.
  if (taps.empty() || decimation < 1) throw std::invalid_argument("FirDecimator: bad design");
  bufRe_.assign(reversed_.size() - 1 + kChunk, 0.0);
  bufIm_.assign(bufRe_.size(), 0.0);
  Reset();
}

void FirDecimator::Reset() {
  std::fill(bufRe_.begin(), bufRe_.end(), 0.0);
  std::fill(bufIm_.begin(), bufIm_.end(), 0.0);
  untilOutput_ = decimation_;
}

std::size_t FirDecimator::Process(const double* re, const double* im, std::size_t n, double* outRe,
                                  double* outIm) {
  return ProcessInChunks(re, im, n, outRe, outIm, kChunk,
                         [this](const double* r, const double* i, std::size_t part, double* o,
                                double* q) { return ProcessChunk(r, i, part, o, q); });
}

std::size_t FirDecimator::ProcessChunk(const double* re, const double* im, std::size_t n,
                                       double* outRe, double* outIm) {
  const std::size_t length = reversed_.size();
  const std::size_t history = length - 1;
  std::copy(re, re + n, bufRe_.begin() + history);
  std::copy(im, im + n, bufIm_.begin() + history);

  const double* taps = reversed_.data();
  std::size_t written = 0;
  // Window ending at buffer index `last` holds the newest input in its last slot.
  for (std::size_t last = history + untilOutput_ - 1; last < history + n; last += decimation_) {
    const double* xr = bufRe_.data() + last - history;
    const double* xi = bufIm_.data() + last - history;
    double accRe = 0.0;
    double accIm = 0.0;
    for (std::size_t t = 0; t < length; ++t) {
      accRe += taps[t] * xr[t];
      accIm += taps[t] * xi[t];
    }
    outRe[written] = accRe;
    outIm[written] = accIm;
    ++written;
  }
  const std::size_t u = static_cast<std::size_t>(untilOutput_);
  const std::size_t m = static_cast<std::size_t>(decimation_);
  // Inputs left after the last output count towards the next one. With decimation 5, u = 5 and n =
  // 1024, 204 outputs use 1020 inputs, 4 are left over and 1 more is needed.
  untilOutput_ = static_cast<int>(n < u ? u - n : m - (n - u) % m);

  // For n < history source and destination overlap, which std::copy allows here because it moves
  // towards the front.
  std::copy(bufRe_.begin() + n, bufRe_.begin() + n + history, bufRe_.begin());
  std::copy(bufIm_.begin() + n, bufIm_.begin() + n + history, bufIm_.begin());
  return written;
}

}  // namespace board
