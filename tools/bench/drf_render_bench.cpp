// A UTC day of 13 Digital RF subchannels (10 samples/s, each a carrier with its own Doppler
// swing in noise) rendered into one stacked picture (quenmark render --channels all, at the
// 10 Hz span's own 8 ticks a column). Prints the render's wall and CPU time; the goal is 2 s on
// one core. The dataset is made once into the folder given (default /tmp/quenmark-drf-bench).

#include <QGuiApplication>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <filesystem>
#include <random>

#include "day_datasets.h"
#include "render.h"

namespace {

constexpr int kChannels = 13;
constexpr std::int64_t kDay = 17041536000;  // 2024-01-02T00:00:00Z at 10 Hz

double CpuSeconds() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

void MakeDay(const std::string& root) {
  digitalrf::DayDatasetOptions o;
  o.root = root;
  o.station.callsign = "N0CALL";
  o.station.grid = "EM38ww";
  for (int c = 0; c < kChannels; ++c) {
    o.carriersHz.push_back(2.5e6 + 2.5e6 * c);
    o.names.push_back("CH" + std::to_string(c));
  }
  o.uuid = "bench";
  digitalrf::DayDatasets days(o);
  std::mt19937 random(7);
  std::normal_distribution<float> noise(0, 0.01f);
  std::vector<double> phase(kChannels, 0.0);
  std::vector<std::complex<float>> rows;
  for (std::int64_t s = kDay; s < kDay + 864000; s += 600) {
    rows.clear();
    for (std::int64_t k = s; k < s + 600; ++k)
      for (int c = 0; c < kChannels; ++c) {
        const double f = 1.5 * std::sin(2 * M_PI * static_cast<double>(k - kDay) / (3600.0 * (2 + c)));
        phase[static_cast<std::size_t>(c)] += 2 * M_PI * f / 10;
        rows.push_back(std::polar(0.1f, static_cast<float>(phase[static_cast<std::size_t>(c)])) +
                       std::complex<float>(noise(random), noise(random)));
      }
    days.Write(s, rows.data(), 600);
  }
}

}  // namespace

int main(int argc, char** argv) {
  int qtArgc = 1;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(qtArgc, argv);
  const std::string root = argc > 1 ? argv[1] : "/tmp/quenmark-drf-bench";
  const std::string channel = root + "/N0CALL_EM38ww/OBS2024-01-02T00-00/ch0";
  if (!std::filesystem::exists(channel + "/drf_properties.h5")) {
    std::printf("making a day of %d subchannels in %s ...\n", kChannels, root.c_str());
    const auto t0 = std::chrono::steady_clock::now();
    MakeDay(root);
    std::printf("  written in %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count());
  }
  cli::RenderJob job;
  job.Input = channel;
  job.Output = root + "/stack.png";
  job.AllChannels = true;
  job.Picture.SampleInterval = 8;
  const double cpu0 = CpuSeconds();
  const auto t0 = std::chrono::steady_clock::now();
  const cli::RenderReport report = cli::Render(job);
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  const double cpu = CpuSeconds() - cpu0;
  std::printf("stacked render of a day, %d subchannels, %llu columns: %.2f s wall, %.2f s CPU (goal 2 s)\n",
              kChannels, static_cast<unsigned long long>(report.Columns), wall, cpu);
  return 0;
}
