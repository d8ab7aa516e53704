#pragma once
// A direct-form FIR filter on complex samples that keeps one output in `decimation`.

#include <cstddef>
#include <span>
#include <vector>

namespace board {

class FirDecimator {
 public:
  FirDecimator(std::span<const double> taps, int decimation);

  // Filters n complex samples (re, im) and writes one output per `decimation` inputs to
  // outRe/outIm, which must have room for n / decimation + 1. Returns the outputs written.
  std::size_t Process(const double* re, const double* im, std::size_t n, double* outRe,
                      double* outIm);
  // Clears the history; the next output comes after `decimation` more inputs.
  void Reset();
  int Decimation() const { return decimation_; }
  std::size_t Length() const { return reversed_.size(); }

 private:
  std::size_t ProcessChunk(const double* re, const double* im, std::size_t n, double* outRe,
                           double* outIm);

  std::vector<double> reversed_;  // taps, newest sample's tap last
  int decimation_;
  int untilOutput_;                    // inputs still needed for the next output
  std::vector<double> bufRe_, bufIm_;  // history of Length() - 1 samples, then the new chunk
};

}  // namespace board
