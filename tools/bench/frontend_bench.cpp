// The board's DSP front end (mixer, decimation chain, gain, quantisation) in input samples
// per second on one core, for every scan-width code; and the sound-file converter from the
// usual file rates. Real time is 8000 input samples/s (the converter's: its file rate).

#include <benchmark/benchmark.h>

#include <cmath>
#include <vector>

#include "front_end.h"
#include "sample_rate_converter.h"
#include "synthetic_sources.h"

namespace {

void BM_FrontEnd(benchmark::State& state) {
  const int code = static_cast<int>(state.range(0));
  board::FrontEnd frontEnd;
  frontEnd.SetScanWidthCode(code);
  frontEnd.SetPhaseStep(0x200000);
  // One second of noise and a tone, made once so that only the front end is timed.
  std::vector<double> input(8000);
  board::NoiseSource noise(-30.0);
  noise.Read(input.data(), input.size());
  std::vector<double> tone(input.size());
  board::ToneSource(1003.9, -20.0).Read(tone.data(), tone.size());
  for (std::size_t i = 0; i < input.size(); ++i) input[i] += tone[i];

  std::vector<board::SampleWords> out;
  out.reserve(256);
  for (auto _ : state) {
    out.clear();
    frontEnd.Process(input.data(), input.size(), out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
  state.counters["x_real_time"] = benchmark::Counter(
      static_cast<double>(state.iterations()) * static_cast<double>(input.size()) / 8000.0,
      benchmark::Counter::kIsRate);
}
BENCHMARK(BM_FrontEnd)->DenseRange(0, board::kMaxScanWidthCode)->ArgName("code");

void BM_Converter(benchmark::State& state) {
  const int rate = static_cast<int>(state.range(0));
  board::SampleRateConverter converter(rate);
  // One second of a tone and a little noise.
  std::vector<float> input(static_cast<std::size_t>(rate));
  std::uint32_t noise = 1;
  for (std::size_t i = 0; i < input.size(); ++i) {
    noise = noise * 1664525u + 1013904223u;
    input[i] = static_cast<float>(0.1 * std::sin(6.283185307179586 * 1010.0 * static_cast<double>(i) / rate) +
                                  1e-3 * (static_cast<double>(noise >> 8) / 16777216.0 - 0.5));
  }
  std::vector<float> out;
  out.reserve(8192);
  for (auto _ : state) {
    out.clear();
    converter.Process(input.data(), input.size(), out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetItemsProcessed(state.iterations() * static_cast<std::int64_t>(input.size()));
  state.counters["x_real_time"] = benchmark::Counter(static_cast<double>(state.iterations()),
                                                     benchmark::Counter::kIsRate);
}
BENCHMARK(BM_Converter)->Arg(11025)->Arg(16000)->Arg(22050)->Arg(44100)->Arg(48000)->Arg(96000)->Arg(192000)->ArgName("rate");

}  // namespace

BENCHMARK_MAIN();
