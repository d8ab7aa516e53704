// A whole boot of tirnak.cld at 57600 bit/s on real time, through the program's loader, comm
// driver and the simulated board. Reports the time from the first handshake byte to the
// boot's end over the line-rate bound: the rate value and the break at 1200 bit/s, every
// load byte at 57600 and the acknowledgement at the board's rate (the reset pulse before it
// is a fixed wait of 2 to 4 ticks and is not counted). Target: ratio <= 1.05.

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <optional>

#include "boot_loader.h"
#include "comm_boot_link.h"
#include "comm_port.h"
#include "device_factory.h"
#include "result_codes.h"
#include "serial_link.h"
#include "simulated_board.h"

namespace {

constexpr std::uint16_t kLoadBaud = 57600;  // [bit/s]

// Passes every call on, noting when the first byte went and how many went after the answer.
class TimedLink final : public loader::BootLink {
 public:
  TimedLink(loader::BootLink& inner, platform::Clock& clock) : inner_(inner), clock_(clock) {}
  void SetBaud(std::uint16_t rate) override {
    inner_.SetBaud(rate);
    atLoadRate_ = rate == kLoadBaud;
  }
  void SetLines(bool asserted) override { inner_.SetLines(asserted); }
  bool SendByte(std::uint8_t b) override {
    if (!firstByte) firstByte = clock_.Now();
    loadBytes += atLoadRate_;
    return inner_.SendByte(b);
  }
  bool BreakArrived() override { return inner_.BreakArrived(); }
  bool ByteWaiting() override { return inner_.ByteWaiting(); }
  void DiscardInput() override { inner_.DiscardInput(); }
  std::uint16_t Ticks() override { return inner_.Ticks(); }
  void Idle() override { inner_.Idle(); }

  std::optional<platform::Micros> firstByte;
  std::int64_t loadBytes = 0;

 private:
  loader::BootLink& inner_;
  platform::Clock& clock_;
  bool atLoadRate_ = false;
};

void BM_BootTirnak(benchmark::State& state) {
  namespace fs = std::filesystem;
  const fs::path dir = fs::temp_directory_path() / ("boot_bench_" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::ofstream(dir / "tirnak.ini") << "[ports]\nCOM1=sim\n";
  ::unsetenv("QUENMARK_COM1");

  platform::SteadyClock clock;
  double ratioSum = 0, elapsedSum = 0, boundSum = 0;
  for (auto _ : state) {
    platform::DeviceFactory devices(clock, &board::OpenSimulatedBoard);
    dsplink::CommDriver driver(devices, dir.string());
    dsplink::SerialLink link(driver);
    if (link.Open()) {
      state.SkipWithError("cannot open the simulated board");
      break;
    }
    loader::CommBootLink commLink(link);
    TimedLink timed(commLink, clock);
    loader::BootLoader loader(timed, loader::Variant::Program);
    loader.BootBoard(TIRNAK_CLD, kLoadBaud, true);
    const platform::Micros end = clock.Now();
    if (loader.TakeBootResult() != loader::kLoadOk || !timed.firstByte) {
      state.SkipWithError("the boot failed");
      break;
    }
    const double boardRate = 625000.0 / (loader::RateValue(kLoadBaud) + 1);  // [bit/s]
    const double bound = 3 * 10.0 / 1200 + timed.loadBytes * 10.0 / kLoadBaud + 10.0 / boardRate;
    const double elapsed = double(end - *timed.firstByte) / 1e6;  // [s]
    state.SetIterationTime(elapsed);
    ratioSum += elapsed / bound;
    elapsedSum += elapsed;
    boundSum += bound;
    link.Close({});
  }
  const double n = double(state.iterations());
  if (n > 0) {
    state.counters["ratio"] = ratioSum / n;
    state.counters["elapsed_s"] = elapsedSum / n;
    state.counters["bound_s"] = boundSum / n;
  }
  fs::remove_all(dir);
}
BENCHMARK(BM_BootTirnak)->UseManualTime()->Iterations(5)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
