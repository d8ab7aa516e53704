#pragma once
// A receiver's I/Q stream into the board's input: an upper-sideband receiver whose dial is at
// the band's lower edge. The band, 4000 Hz wide, sits at some offset from the device's centre;
// the chain shifts the band's middle to 0 Hz, decimates by halves down to 16..32 kS/s, resamples
// to 8000 complex samples/s at the exact ratio, cuts the band to ±1950 Hz with a sharp filter
// (flat within 0.1 dB from 100 to 3900 Hz of the board's band, at least 90 dB down outside the
// band and for everything that would alias into it) and takes the upper sideband as real
// samples at 8000/s: a carrier at the band's edge + f is a sine of f at the board's input.
//
// Scaling: a complex carrier of amplitude 1 (full scale) becomes a sine of amplitude 1.
//
// One wideband stream, many channels: the chain holds only its own channel's state and reads
// the device's block without changing it, so a channelizer runs one SdrFrontEnd per channel
// (each with its own band offset) over the same blocks.

#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace sdr {

using Iq = std::complex<float>;

constexpr double kBoardRate = 8000.0;      // [samples/s] the board's input
constexpr double kBandWidth = 4000.0;      // [Hz] the board's input band
constexpr double kAliasRejection = 95.0;   // [dB] each stage's stop band, with a margin on 90
constexpr double kPassEdge = 1900.0;       // [Hz] from the band's middle: flat to here
constexpr double kStopEdge = 2000.0;       // [Hz] from the band's middle: stop band from here

// Kaiser window design: the length and beta for a stop band `attenuation` dB down across a
// transition `width` [cycles/sample], and a low-pass of those taps with its cutoff [cycles/sample]
// and a DC gain of `gain`.
std::size_t KaiserLength(double attenuation, double width);
double KaiserBeta(double attenuation);
std::vector<double> KaiserLowPass(std::size_t length, double cutoff, double beta, double gain = 1.0);

// exp(-2 pi i f n) times the input, f [cycles/sample]; the phase is kept in double and a
// block's phasors come from a table, so the shift stays exact over any run.
class FrequencyShifter {
 public:
  explicit FrequencyShifter(double cyclesPerSample);
  void Mix(const Iq* in, std::size_t n, Iq* out);
  void Skip(std::uint64_t n);  // n samples that never came: the phase moves on as if they had

 private:
  static constexpr std::size_t kBlock = 1024;
  double step_;    // [cycles/sample]
  double phase_ = 0;  // [cycles] of the next sample, in [0, 1)
  std::vector<float> tableRe_, tableIm_;  // exp(-2 pi i f k), k < kBlock
  std::vector<float> tableRe2_, tableIm2_;  // the same, each value twice (two lanes a sample)
};

// Keeps one output in two; a half-band low-pass that leaves ±protect [cycles/sample at its
// input] free of aliases, `attenuation` dB down.
class HalfbandDecimator {
 public:
  HalfbandDecimator(double protect, double attenuation);
  std::size_t Process(const Iq* in, std::size_t n, Iq* out);  // out: room for n / 2 + 1
  std::size_t Length() const { return 4 * side_.size() - 1; }

 private:
  // `count` outputs, the first with its middle sample at mids[0], the next at mids[2], ...
  std::size_t Sum(const Iq* mids, std::size_t count, Iq* out) const;

  std::vector<float> side_;  // the taps at centre ± (2j + 1)
  std::vector<Iq> buffer_;   // history of Length() - 1 inputs, then the new block's head
  bool skipNext_ = false;    // the next input's output is not kept
};

// Any ratio down: a polyphase filter of 256 phases, linearly interpolated between them.
class FractionalResampler {
 public:
  // Rates [samples/s]; passes ±pass [Hz], stops from stop [Hz] on.
  FractionalResampler(double inputRate, double outputRate, double pass, double stop,
                      double attenuation);
  void Process(const Iq* in, std::size_t n, std::vector<Iq>& out);

 private:
  static constexpr std::size_t kPhases = 256;
  std::size_t taps_;             // per phase
  std::vector<float> bank_;      // (kPhases + 1) phases of taps_, oldest input's tap first
  double step_;                  // [input samples] per output
  double position_;              // [input samples] of the next output, in buffer_'s indices
  std::vector<Iq> buffer_;
};

// A plain FIR filter with real taps on complex samples.
class ComplexFir {
 public:
  explicit ComplexFir(std::vector<double> taps);
  void Process(const Iq* in, std::size_t n, Iq* out);

 private:
  std::vector<float> reversed_;
  std::vector<Iq> buffer_;
};

class SdrFrontEnd {
 public:
  // inputRate [samples/s]: the stream's true rate (its nominal rate corrected by the clock
  // error); bandOffset [Hz]: the band's lower edge from the device's true centre.
  SdrFrontEnd(double inputRate, double bandOffset);

  // Appends the board's samples for n device samples to out.
  void Process(const Iq* in, std::size_t n, std::vector<double>& out);
  void Process(const std::int16_t* interleaved, std::size_t n, double fullScale,
               std::vector<double>& out);
  // n device samples that were lost: silence of their length, in time and phase with the rest.
  void Skip(std::uint64_t n, std::vector<double>& out);

  double inputRate() const { return inputRate_; }
  std::size_t halfbands() const { return halfbands_.size(); }

 private:
  double inputRate_;
  FrequencyShifter shifter_;
  std::vector<HalfbandDecimator> halfbands_;
  FractionalResampler resampler_;
  ComplexFir sharp_;
  static constexpr std::size_t kZeroBlock = 8192;
  // Working blocks: they only grow, so that a block is never filled before it is written.
  std::vector<Iq> a_, b_, resampled_, sharpened_, converted_, zeros_;
  std::uint32_t sideband_ = 0;  // n mod 4 of the next output: exp(i pi n / 2) lifts the band
};

}  // namespace sdr
