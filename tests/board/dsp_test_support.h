#pragma once
// Helpers of the DSP program's tests: decode what the board sent, word for word, and look at
// it through the host's own spectrum.

#include <array>
#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "front_end.h"
#include "running_program.h"
#include "spectrum.h"

namespace boardtest {

// Decodes a stream that must hold whole samples only: every word four bytes, three with
// marker 00 and a last one with 01 (I) or 10 (Q), I and Q words taking turns. Returns false
// with the reason at the first byte that breaks this.
inline bool DecodeStrict(const std::vector<std::uint8_t>& bytes,
                         std::vector<board::SampleWords>& out, std::string& why) {
  std::uint32_t acc = 0;
  int groups = 0;
  bool wantI = true;
  std::int32_t i = 0;
  for (std::size_t k = 0; k < bytes.size(); ++k) {
    const std::uint8_t b = bytes[k];
    acc = ((acc << 6) | (b & 0x3F)) & 0xFFFFFF;
    ++groups;
    const int marker = b >> 6;
    if (groups < 4) {
      if (marker == 0) continue;
      why = "word ends early at byte " + std::to_string(k);
      return false;
    }
    if (marker != (wantI ? 1 : 2)) {
      why = "wrong marker at byte " + std::to_string(k);
      return false;
    }
    const auto word = static_cast<std::int32_t>(acc << 8) >> 8;  // sign-extend 24 bits
    if (wantI) {
      i = word;
    } else {
      out.push_back({i, word});
    }
    wantI = !wantI;
    groups = 0;
  }
  if (groups != 0 || !wantI) {
    why = "stream ends inside a sample";
    return false;
  }
  return true;
}

// Levels [dB] of the 256 bins that the host computes from the 256 samples ending before
// `end`: its LoadBlock and ComputeSpectrum on rings holding those samples.
inline std::array<double, 256> HostLevels(const std::vector<board::SampleWords>& samples,
                                          std::size_t end) {
  std::array<std::int32_t, 256> ringI{}, ringQ{};
  for (std::size_t k = 0; k < 256; ++k) {
    ringI[k] = samples[end - 256 + k].I;
    ringQ[k] = samples[end - 256 + k].Q;
  }
  analysis::Spectrum spectrum;
  spectrum.LoadBlock(ringI, ringQ, 0);
  spectrum.ComputeSpectrum();
  std::array<double, 256> levels{};
  for (int k = 0; k < 256; ++k) levels[k] = 10.0 * spectrum.BlockIm()[k];
  return levels;
}

// The host's level [dB] for a complex tone of amplitude A [word units] that falls on a bin.
inline double PredictedLevel(double amplitude) {
  return 20.0 * std::log10(amplitude / 32.0) - 40.0;
}

// RMS magnitude [word units] of the 256 samples ending before `end`.
inline double WordAmplitude(const std::vector<board::SampleWords>& samples, std::size_t end) {
  double sum = 0.0;
  for (std::size_t k = end - 256; k < end; ++k) {
    sum += double(samples[k].I) * samples[k].I + double(samples[k].Q) * samples[k].Q;
  }
  return std::sqrt(sum / 256.0);
}

// The FFT bin [0..255] of a display index's frequency offset [bins, -102..102].
inline int BinOfOffset(int offset) {
  return (offset + 256) % 256;
}

}  // namespace boardtest
