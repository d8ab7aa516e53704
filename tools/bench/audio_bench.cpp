// The software board on a sound card input: CPU time of the audio source (one channel of
// 48 kHz stereo into the ring as the audio library's thread hands it over, resampling to
// 8000 samples/s) and of the board's DSP program, per second of audio, for every scan-width
// code. "cpu_per_audio_s" is the CPU time per second of audio: the goal is below 10 ms (1 % of
// one core).

#include <benchmark/benchmark.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <string>
#include <vector>

#include "audio_input.h"
#include "audio_source.h"
#include "dsp_program.h"
#include "front_end.h"

namespace {

constexpr double kRate = 48000.0;                // [samples/s]
constexpr std::size_t kBlockFrames = 480;        // 10 ms, as the capture asks for
constexpr platform::Micros kBoardPoll = 20'000;  // [µs] the program's pace with a live source

// A card that always runs and whose blocks the benchmark writes.
class BenchInput final : public board::AudioInput {
 public:
  board::AudioBlockRing& ring() override { return ring_; }
  const std::string& deviceName() const override { return name_; }
  double rate() const override { return kRate; }
  std::uint64_t generation() const override { return 0; }
  bool running() const override { return true; }
  platform::Micros silentBeforeLoss() const override { return 0; }

 private:
  board::AudioBlockRing ring_{400, kBlockFrames};
  std::string name_ = "bench";
};

void BM_AudioBoard(benchmark::State& state) {
  auto input = std::make_unique<BenchInput>();
  BenchInput& card = *input;
  std::string error;
  auto source = board::AudioSource::Over(std::move(input), 0.0, [](const std::string&) {}, error);
  if (!source) {
    state.SkipWithError(error.c_str());
    return;
  }
  board::DspProgram program(std::move(source), 0);
  program.HostByte(static_cast<std::uint8_t>(0x80 | state.range(0)), 0);  // scan width

  // One second of stereo: a tone a little above the centre, a quieter one on the other side.
  std::vector<float> second(2 * static_cast<std::size_t>(kRate));
  for (std::size_t n = 0; n < second.size() / 2; ++n) {
    const double t = static_cast<double>(n) / kRate;
    second[2 * n] = static_cast<float>(0.1 * std::sin(2 * std::numbers::pi * 1003.9 * t));
    second[2 * n + 1] = static_cast<float>(0.01 * std::sin(2 * std::numbers::pi * 997.0 * t));
  }
  std::vector<std::uint8_t> bytes;
  bytes.reserve(4096);
  platform::Micros t = 0;
  for (auto _ : state) {
    for (std::size_t at = 0; at < second.size(); at += 2 * kBlockFrames) {
      card.ring().Write(second.data() + at, kBlockFrames, 2, 0, 0, -1, 0, t);
      if ((at / (2 * kBlockFrames)) % 2 == 1) program.Produce(t += kBoardPoll, bytes);
    }
    benchmark::DoNotOptimize(bytes.data());
    bytes.clear();
  }
  state.counters["cpu_per_audio_s"] = benchmark::Counter(
      static_cast<double>(state.iterations()),
      benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_AudioBoard)->DenseRange(0, board::kMaxScanWidthCode)->ArgName("code");

}  // namespace

BENCHMARK_MAIN();
