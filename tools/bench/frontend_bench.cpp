// The board's DSP front end (mixer, decimation chain, gain, quantisation) in input samples
// per second on one core, for every scan-width code. Real time is 8000 input samples/s.

#include <benchmark/benchmark.h>

#include <vector>

#include "front_end.h"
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

}  // namespace

BENCHMARK_MAIN();
