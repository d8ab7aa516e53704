// The SDR front end's CPU time per second of a 2.4 MS/s stream, beside liquid-dsp (linked here
// only, never in the product) doing the same shift and decimation to 8 kHz at the same alias
// rejection: its NCO and multi-stage resampler (msresamp_crcf), alone and with a band filter as
// sharp as ours (our chain cuts the band to ±1950 Hz; msresamp alone leaves that to nobody).
// Each iteration is one second of stream, fed in blocks of 16384 samples as a driver gives them,
// so an iteration's CPU time in ms over 10 is the per cent of one core.

#include <benchmark/benchmark.h>
#include <liquid/liquid.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "sdr_front_end.h"

namespace {

constexpr double kRate = 2.4e6;
constexpr double kOffset = 600e3 - 2000;  // [Hz] the band's edge from the centre, as tuned
constexpr std::size_t kBlock = 16384;

const std::vector<std::complex<float>>& Stream() {
  static const std::vector<std::complex<float>> stream = [] {
    std::vector<std::complex<float>> s(static_cast<std::size_t>(kRate));
    std::mt19937 random(1);
    std::normal_distribution<float> noise(0, 0.01f);
    for (std::size_t k = 0; k < s.size(); ++k) {
      const double turns = std::fmod((kOffset + 1000) * static_cast<double>(k) / kRate, 1.0);
      s[k] = std::complex<float>(std::polar(0.1, 2 * std::numbers::pi * turns)) +
             std::complex<float>(noise(random), noise(random));
    }
    return s;
  }();
  return stream;
}

void OursPerSecond(benchmark::State& state) {
  const auto& in = Stream();
  sdr::SdrFrontEnd chain(kRate, kOffset);
  std::vector<double> out;
  for (auto _ : state) {
    out.clear();
    for (std::size_t k = 0; k < in.size(); k += kBlock) {
      chain.Process(in.data() + k, std::min(kBlock, in.size() - k), out);
    }
    benchmark::DoNotOptimize(out.data());
  }
  state.counters["out_per_s"] = static_cast<double>(out.size());
}
BENCHMARK(OursPerSecond)->Unit(benchmark::kMillisecond);

void Liquid(benchmark::State& state, bool bandFilter) {
  const auto& in = Stream();
  nco_crcf nco = nco_crcf_create(LIQUID_NCO);
  nco_crcf_set_frequency(nco, static_cast<float>(2 * std::numbers::pi * (kOffset + 2000) / kRate));
  msresamp_crcf resampler = msresamp_crcf_create(static_cast<float>(8000 / kRate), static_cast<float>(sdr::kAliasRejection));
  const auto taps = sdr::KaiserLength(sdr::kAliasRejection, (sdr::kStopEdge - sdr::kPassEdge) / sdr::kBoardRate);
  firfilt_crcf band = firfilt_crcf_create_kaiser(static_cast<unsigned>(taps), 1950.0f / 8000.0f,
                                                 static_cast<float>(sdr::kAliasRejection), 0.0f);
  std::vector<liquid_float_complex> mixed(kBlock), out(kBlock), filtered(kBlock);
  std::size_t produced = 0;
  for (auto _ : state) {
    produced = 0;
    for (std::size_t k = 0; k < in.size(); k += kBlock) {
      const auto n = static_cast<unsigned>(std::min(kBlock, in.size() - k));
      nco_crcf_mix_block_down(nco, const_cast<liquid_float_complex*>(reinterpret_cast<const liquid_float_complex*>(in.data() + k)),
                              mixed.data(), n);
      unsigned got = 0;
      msresamp_crcf_execute(resampler, mixed.data(), n, out.data(), &got);
      if (bandFilter) firfilt_crcf_execute_block(band, out.data(), got, filtered.data());
      produced += got;
    }
    benchmark::DoNotOptimize(out.data());
    benchmark::DoNotOptimize(filtered.data());
  }
  state.counters["out_per_s"] = static_cast<double>(produced);
  firfilt_crcf_destroy(band);
  msresamp_crcf_destroy(resampler);
  nco_crcf_destroy(nco);
}
BENCHMARK_CAPTURE(Liquid, msresamp, false)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Liquid, msresamp_and_band_filter, true)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
