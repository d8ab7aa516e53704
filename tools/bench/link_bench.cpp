// Decoding the board's sample stream: the decoder alone over a long stream, the same with
// logging on, and ReceiveSamples taking the stream through the comm driver 256 bytes a read.

#include <benchmark/benchmark.h>

#include <cstdint>
#include <deque>
#include <random>
#include <vector>

#include "clock.h"
#include "comm_port.h"
#include "device_factory.h"
#include "sample_stream.h"

namespace {

constexpr std::size_t kStreamBytes = 8 << 20;

// Samples as the board sends them, with a few lost and stray bytes among them.
std::vector<std::uint8_t> MakeStream(std::size_t size) {
  std::mt19937 random(7);
  std::vector<std::uint8_t> out;
  out.reserve(size + 8);
  while (out.size() < size) {
    for (std::uint8_t marker : {0x40, 0x80}) {
      const std::uint32_t w = random() & 0xFFFFFF;
      out.push_back(static_cast<std::uint8_t>((w >> 18) & 0x3F));
      out.push_back(static_cast<std::uint8_t>((w >> 12) & 0x3F));
      out.push_back(static_cast<std::uint8_t>((w >> 6) & 0x3F));
      out.push_back(static_cast<std::uint8_t>(marker | (w & 0x3F)));
    }
    if (random() % 97 == 0) out.pop_back();
    if (random() % 89 == 0) out.push_back(0xC5);
  }
  out.resize(size);
  return out;
}

void BM_DecodeBytes(benchmark::State& state) {
  const auto stream = MakeStream(kStreamBytes);
  dsplink::SampleStream s;
  for (auto _ : state) {
    s.DecodeBytes(stream);
    benchmark::DoNotOptimize(s.SampleI().data());
    benchmark::DoNotOptimize(s.SampleQ().data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_DecodeBytes)->Unit(benchmark::kMillisecond);

void BM_DecodeBytesLoggingToDevNull(benchmark::State& state) {
  const auto stream = MakeStream(kStreamBytes);
  dsplink::SampleStream s;
  if (s.Log().Create("/dev/null")) {
    state.SkipWithError("cannot open /dev/null");
    return;
  }
  for (auto _ : state) {
    // The program decodes at most 256 bytes per notification and writes the log after each.
    for (std::size_t at = 0; at < stream.size(); at += dsplink::kQueueSize)
      s.DecodeBytes(std::span(stream).subspan(at, dsplink::kQueueSize));
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * stream.size()));
}
BENCHMARK(BM_DecodeBytesLoggingToDevNull)->Unit(benchmark::kMillisecond);

// A device that has the next bytes of the stream ready, as many as its budget allows.
class StreamDevice final : public platform::SerialDevice {
 public:
  explicit StreamDevice(const std::vector<std::uint8_t>& stream) : stream_(stream) {}
  bool SetLineRate(std::uint32_t r) override { return rate_ = r, true; }
  std::uint32_t LineRate() const override { return rate_; }
  bool SetDtrRts(bool) override { return true; }
  std::size_t Read(std::uint8_t* data, std::size_t max) override {
    const std::size_t n = std::min({max, stream_.size() - at_, budget});
    std::copy_n(stream_.data() + at_, n, data);
    at_ = (at_ + n) % stream_.size();
    budget -= n;
    return n;
  }
  std::size_t Write(const std::uint8_t*, std::size_t n) override { return n; }
  std::size_t OutputPending() override { return 0; }
  void DiscardInput() override {}
  void DiscardOutput() override {}
  bool TakeBreak() override { return false; }
  void WaitForInput(platform::Micros) override {}
  bool HungUp() const override { return false; }
  bool TakeHangUp() override { return false; }
  bool IsOpen() const override { return true; }
  void Close() override {}

  std::size_t budget = 0;  // [bytes] still to arrive before the next read

 private:
  const std::vector<std::uint8_t>& stream_;
  std::size_t at_ = 0;
  std::uint32_t rate_ = 19200;
};

void BM_ReceiveSamplesThroughTheDriver(benchmark::State& state) {
  const auto stream = MakeStream(1 << 20);
  platform::VirtualClock clock;
  StreamDevice* device = nullptr;
  const auto open = [&](const std::string&, platform::Clock&,
                        std::string&) -> std::unique_ptr<platform::SerialDevice> {
    auto d = std::make_unique<StreamDevice>(stream);
    device = d.get();
    return d;
  };
  platform::DeviceFactory factory(clock, open);
  ::setenv("QUENMARK_COM1", "sim", 1);
  dsplink::CommDriver driver(factory, "/nonexistent");
  const int id = driver.OpenComm("COM1", dsplink::kQueueSize, dsplink::kQueueSize);
  if (id < 0) {
    state.SkipWithError(driver.LastError().c_str());
    return;
  }
  dsplink::SampleStream s;
  std::int64_t bytes = 0;
  // One full queue per notification, handled as the window does: errors, then the read.
  for (auto _ : state) {
    device->budget = dsplink::kQueueSize;
    driver.Service();
    driver.GetCommError(id, nullptr);
    bytes += s.ReceiveSamples(driver, id);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_ReceiveSamplesThroughTheDriver);

}  // namespace

BENCHMARK_MAIN();
