#pragma once
// A halfband FIR filter on complex samples that keeps every other output. Its taps are
// symmetric, every second one is zero and the centre one is 1/2, so an output costs a
// quarter of the multiplies of a plain FIR of the same length.

#include <cstddef>
#include <span>
#include <vector>

namespace board {

class HalfbandDecimator {
 public:
  // `taps`: length 4m - 1, symmetric, zero at odd offsets from the centre but the centre.
  explicit HalfbandDecimator(std::span<const double> taps);

  // Filters n complex samples and writes n / 2 or n / 2 + 1 outputs (outRe/outIm need room
  // for n / 2 + 1). Returns the outputs written.
  std::size_t Process(const double* re, const double* im, std::size_t n, double* outRe,
                      double* outIm);
  void Reset();
  std::size_t Length() const { return length_; }

 private:
  std::size_t ProcessChunk(const double* re, const double* im, std::size_t n, double* outRe,
                           double* outIm);

  std::size_t length_;
  std::vector<double> pairTaps_;  // tap at offset 2s from the window's start, s < m
  double centreTap_;
  bool haveOne_ = false;               // one input waits for its partner
  std::vector<double> bufRe_, bufIm_;  // history of length_ - 1 samples, then the new chunk
};

}  // namespace board
