// render_bench: the speed of `quenmark render` on a day's recordings, printed.
//   1. A 24-hour raw log at scan width code 0 (8.64 M samples, 69,120 ticks, one column per
//      tick) rendered to PNG, against numpy's blocked 256-point FFT with the same window and
//      log power over the same frames (numpy_spectra.py beside this file, in the same run);
//      and rendered with the peak log of every tick (--peaks) against without; the same for a
//      day's log of noise alone and one whose carrier is gone every other hour (while nothing
//      holds the tracker searches the newest samples every tick).
//   2. A 24-hour WAV file at 8000 samples/s rendered through the DSP program's front end,
//      against the front end alone on the same number of samples.
//   3. A 24-hour WAV file at 48000 samples/s rendered (converter, front end, spectra,
//      picture), against numpy_wav_chain.py (beside this file: numpy and scipy on the same
//      taps, in the same run) and against `sox rate` alone when sox is there.
//   4. The peak memory (RSS) of `quenmark render` on a 1-day and a 7-day log, each in one
//      picture, and the time it takes to refuse a 15-day one that no PNG file holds.
// All run on one thread; the figures are CPU time (best of a few runs for the log).
// Usage: render_bench [--no-wav] [--hours H] [DIR]  (H: the WAV files' length, default 24;
// DIR: where the recordings go, 1.4 + 8.3 GB for a day's WAV files; default the system's
// temporary directory).

#include <sndfile.h>
#include <spawn.h>
#include <sys/resource.h>
#include <sys/wait.h>

#include <QGuiApplication>
#include <QTemporaryDir>
#include <algorithm>
#include <ctime>
#include <functional>
#include <numeric>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include "front_end.h"
#include "render.h"
#include "dsp_commands.h"

namespace {

constexpr long long kDaySamples = 8'640'000;  // 24 h at 100 samples/s
constexpr int kRuns = 3;

// Whether a day's log holds its carrier: always, never (noise alone), or every other hour.
enum class Carrier { Always, None, EveryOtherHour };

// A carrier drifting over a few hertz with fading, over a noise floor: a picture like a day's.
void WriteDayLog(const std::string& path, int days = 1, Carrier carrier = Carrier::Always) {
  std::ofstream out(path, std::ios::binary);
  std::vector<char> block;
  std::uint32_t noise = 1;
  double phase = 0.0;
  for (long long k = 0; k < kDaySamples * days; ++k) {
    const double t = static_cast<double>(k) / 100.0;
    const double hz = 12.0 * std::sin(2.0 * M_PI * t / 20000.0) + 3.0 * std::sin(2.0 * M_PI * t / 900.0);
    phase += 2.0 * M_PI * hz / 100.0;
    const bool on = carrier == Carrier::Always ||
                    (carrier == Carrier::EveryOtherHour && static_cast<long long>(t / 3600.0) % 2 == 0);
    const double amplitude = on ? 20000.0 * (0.6 + 0.4 * std::sin(2.0 * M_PI * t / 3000.0)) : 0.0;
    for (const double part : {std::cos(phase), std::sin(phase)}) {
      noise = noise * 1664525u + 1013904223u;
      const auto w = static_cast<std::int32_t>(amplitude * part) + static_cast<std::int32_t>(noise >> 23) - 256;
      const auto u = static_cast<std::uint32_t>(w);
      block.push_back(static_cast<char>(u >> 16));
      block.push_back(static_cast<char>(u >> 8));
      block.push_back(static_cast<char>(u));
    }
    if (block.size() >= (1 << 20)) {
      out.write(block.data(), static_cast<std::streamsize>(block.size()));
      block.clear();
    }
  }
  out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

// A 1010 Hz tone with a little noise, 16-bit mono, `frames` long at `rate`.
bool WriteWav(const std::string& path, int rate, long long frames) {
  SF_INFO info{};
  info.samplerate = rate;
  info.channels = 1;
  // Beyond 4 GB (a day at 48000 samples/s is 8.3 GB) a WAV file must be RF64, its 64-bit form.
  const bool large = frames * 2 > 0xFFFF0000LL;
  info.format = (large ? SF_FORMAT_RF64 : SF_FORMAT_WAV) | SF_FORMAT_PCM_16;
  SNDFILE* file = sf_open(path.c_str(), SFM_WRITE, &info);
  if (!file) return false;
  // One period of the tone's pattern, so that billions of samples cost no sine each.
  const int period = rate / std::gcd(rate, 1010);
  std::vector<double> tone(static_cast<std::size_t>(period));
  for (int i = 0; i < period; ++i) tone[static_cast<std::size_t>(i)] = 0.1 * std::sin(2.0 * M_PI * 1010.0 * i / rate);
  std::vector<short> block(1 << 16);
  std::uint32_t noise = 7;
  long long n = 0;
  while (n < frames) {
    const auto count = static_cast<std::size_t>(std::min<long long>(static_cast<long long>(block.size()), frames - n));
    for (std::size_t i = 0; i < count; ++i, ++n) {
      noise = noise * 1664525u + 1013904223u;
      block[i] = static_cast<short>(tone[static_cast<std::size_t>(n % period)] * 32767.0 + static_cast<int>(noise >> 26) - 32);
    }
    if (sf_write_short(file, block.data(), static_cast<sf_count_t>(count)) != static_cast<sf_count_t>(count)) {
      sf_close(file);
      return false;
    }
  }
  sf_close(file);
  return true;
}

// CPU time of the finished children [s].
double ChildrenCpu() {
  rusage u{};
  getrusage(RUSAGE_CHILDREN, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Runs quenmark with these arguments; its peak RSS [MB], its CPU time [s] and whether it
// ended well.
struct ChildRun {
  double maxRssMb = 0.0;
  double cpu = 0.0;
  bool ok = false;
};

ChildRun RunQuenmark(std::vector<std::string> args) {
  args.insert(args.begin(), std::string(QM_BIN_DIR) + "/quenmark");
  std::vector<char*> argv;
  for (std::string& a : args) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  ChildRun run;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return run;
  int status = 0;
  rusage usage{};
  if (wait4(pid, &status, 0, &usage) != pid) return run;
  run.maxRssMb = static_cast<double>(usage.ru_maxrss) / 1024.0;
  run.cpu = static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
            static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) * 1e-6;
  run.ok = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return run;
}

// The first line a command prints, and whether it ended well.
bool RunCommand(const std::string& command, std::string& line) {
  std::FILE* pipe = ::popen((command + " 2>&1").c_str(), "r");
  char text[512] = {};
  const bool got = pipe && std::fgets(text, sizeof text, pipe) != nullptr;
  if (pipe) {
    while (std::fgets(text + 256, 256, pipe)) {}  // the rest, unread
  }
  const int status = pipe ? ::pclose(pipe) : -1;
  line = got ? text : "";
  return pipe && status == 0;
}

// CPU time of the process [s]: on a shared machine wall time says more about the neighbours.
double CpuNow() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) + static_cast<double>(t.tv_nsec) * 1e-9;
}

double Seconds(const std::function<void()>& work) {
  const double t0 = CpuNow();
  work();
  return CpuNow() - t0;
}

double BestOf(int runs, const std::function<void()>& work) {
  double best = 1e300;
  for (int i = 0; i < runs; ++i) best = std::min(best, Seconds(work));
  return best;
}

cli::RenderJob Job(const std::string& input, const std::string& output) {
  cli::RenderJob job;
  job.Input = input;
  job.Output = output;
  job.Recording.StartUtc = 1'798'070'400'000'000;  // 2026-12-24T00:00:00Z
  job.Recording.OffsetMinutes = 0;
  job.Recording.CentreFreq = 1000.0;
  job.Recording.ScanWidthCode = 0;
  return job;
}

}  // namespace

int main(int argc, char** argv) {
  int qtArgc = 1;
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(qtArgc, argv);
  bool wav = true;
  double hours = 24.0;
  std::string dirArg;
  for (int i = 1; i < argc; ++i) {
    if (std::string(argv[i]) == "--no-wav")
      wav = false;
    else if (std::string(argv[i]) == "--hours" && i + 1 < argc)
      hours = std::atof(argv[++i]);
    else
      dirArg = argv[i];
  }
  QTemporaryDir dir(dirArg.empty() ? QDir::tempPath() + "/render_bench-XXXXXX"
                                   : QString::fromStdString(dirArg) + "/render_bench-XXXXXX");
  if (!dir.isValid()) {
    std::fprintf(stderr, "render_bench: cannot make a directory for the recordings\n");
    return 1;
  }
  const std::string base = dir.path().toStdString() + "/";
  // QM_BENCH_KEEP=1 keeps the recordings, to look at or to profile.
  if (qEnvironmentVariableIsSet("QM_BENCH_KEEP")) {
    dir.setAutoRemove(false);
    std::printf("recordings kept in %s\n", base.c_str());
  }

  std::printf("writing a 24-hour log (8.64 M samples) ...\n");
  WriteDayLog(base + "day.log");
  cli::RenderReport report;
  const double render = BestOf(kRuns, [&] { report = cli::Render(Job(base + "day.log", base + "day.png")); });
  std::printf("render of the 24-hour log to PNG: %.3f s (best of %d; %llu ticks, %llu columns)\n",
              render, kRuns, static_cast<unsigned long long>(report.Ticks),
              static_cast<unsigned long long>(report.Columns));
  // The same with the peak log of every tick (the exact fit and the tracker on each).
  const double withPeaks = BestOf(kRuns, [&] {
    cli::RenderJob job = Job(base + "day.log", base + "day.png");
    job.PeaksCsv = base + "day.csv";
    cli::Render(job);
  });
  std::printf("the same with --peaks: %.3f s; with / without: %.2f (goal: at most 1.3)\n",
              withPeaks, withPeaks / render);

  // Where no carrier holds the tracker searches for one every tick: noise alone, and a carrier
  // gone every other hour, each with and without --peaks.
  for (const auto& [carrier, name, what] :
       {std::tuple{Carrier::None, "noise.log", "noise alone"},
        std::tuple{Carrier::EveryOtherHour, "gone.log", "its carrier gone every other hour"}}) {
    WriteDayLog(base + name, 1, carrier);
    const double plain = BestOf(kRuns, [&] { cli::Render(Job(base + name, base + "day.png")); });
    const double peaks = BestOf(kRuns, [&] {
      cli::RenderJob job = Job(base + name, base + "day.png");
      job.PeaksCsv = base + "day.csv";
      cli::Render(job);
    });
    std::printf("a 24-hour log of %s: %.3f s, with --peaks %.3f s; with / without: %.2f (goal: at most 1.3)\n",
                what, plain, peaks, peaks / plain);
    if (!qEnvironmentVariableIsSet("QM_BENCH_KEEP")) std::remove((base + name).c_str());
  }

  const char* script = QM_NUMPY_SCRIPT;
  const std::string command = "/usr/bin/python3 " + std::string(script) + " " + base + "day.log " +
                              std::to_string(kRuns) + " 2>&1";
  std::FILE* pipe = ::popen(command.c_str(), "r");
  char line[256] = {};
  const bool got = pipe && std::fgets(line, sizeof line, pipe);
  const int status = pipe ? ::pclose(pipe) : -1;
  double numpy = 0.0;
  if (got && status == 0 && std::sscanf(line, "%lf", &numpy) == 1) {
    std::printf("numpy blocked FFT, same window and log power, same frames: %.3f s (best of %d)\n",
                numpy, kRuns);
    std::printf("render / numpy: %.2f (goal: at most 0.5)\n", render / numpy);
  } else {
    std::printf("numpy figure not measured: %s"
                "  (install Debian's numpy with: scripts/deps.sh python3-numpy)\n", line);
  }

  {
    // Memory against the recording's length: one picture of a day, then of a week.
    const std::vector<std::string> common = {"--start", "2026-12-24T00:00:00Z", "--centre", "1000",
                                             "--span", "80", "--quiet"};
    std::vector<std::string> args = {"render", base + "day.log", "-o", base + "day1.png"};
    args.insert(args.end(), common.begin(), common.end());
    const ChildRun day = RunQuenmark(args);
    std::printf("writing a 7-day log (60.5 M samples) ...\n");
    WriteDayLog(base + "week.log", 7);
    args = {"render", base + "week.log", "-o", base + "week.png"};
    args.insert(args.end(), common.begin(), common.end());
    const ChildRun week = RunQuenmark(args);
    std::printf("quenmark render, peak RSS: 1-day log %.1f MB (%.2f s), 7-day log in one picture %.1f MB (%.2f s)%s (goal: at most 80 MB)\n",
                day.maxRssMb, day.cpu, week.maxRssMb, week.cpu, day.ok && week.ok ? "" : "  [a render FAILED]");
    // 15 days: more columns than a PNG file holds; the log's length alone tells.
    std::filesystem::resize_file(base + "week.log", 15 * kDaySamples * 6);
    args = {"render", base + "week.log", "-o", base + "fortnight.png"};
    args.insert(args.end(), common.begin(), common.end());
    const ChildRun refused = RunQuenmark(args);
    std::printf("a 15-day log in one PNG picture: %s after %.3f s, peak RSS %.1f MB\n",
                refused.ok ? "RENDERED (expected a refusal)" : "refused", refused.cpu, refused.maxRssMb);
    std::remove((base + "week.log").c_str());
  }

  if (wav) {
    const auto inputs = static_cast<long long>(hours * 3600 * 8000);
    std::printf("writing a %g-hour WAV at 8000 samples/s ...\n", hours);
    if (!WriteWav(base + "day.wav", 8000, inputs)) {
      std::fprintf(stderr, "render_bench: cannot write %sday.wav\n", base.c_str());
      return 1;
    }
    const double wavTime = Seconds([&] { report = cli::Render(Job(base + "day.wav", base + "wav.png")); });
    // The front end alone on as many samples, from memory, with the render's tuning.
    board::FrontEnd frontEnd;
    frontEnd.SetPhaseStep(static_cast<std::uint32_t>(dsplink::PhaseIncrement(1000.0)) & 0xFFFFFF);
    std::vector<double> block(1 << 14);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = 0.1 * std::sin(2.0 * M_PI * 1010.0 * static_cast<double>(i) / 8000.0);
    std::vector<board::SampleWords> words;
    const double frontTime = Seconds([&] {
      for (long long done = 0; done < inputs; done += static_cast<long long>(block.size())) {
        words.clear();
        frontEnd.Process(block.data(), block.size(), words);
      }
    });
    std::printf("render of the %g-hour WAV at 8000 samples/s: %.3f s, %llu columns; the front end alone on as many samples: %.3f s\n",
                hours, wavTime, static_cast<unsigned long long>(report.Columns), frontTime);
    std::printf("8 kHz WAV render / front end: %.2f (goal: at most 1.2)\n", wavTime / frontTime);
    std::remove((base + "day.wav").c_str());

    const auto inputs48 = static_cast<long long>(hours * 3600 * 48000);
    std::printf("writing a %g-hour WAV at 48000 samples/s ...\n", hours);
    if (!WriteWav(base + "day48.wav", 48000, inputs48)) {
      std::fprintf(stderr, "render_bench: cannot write %sday48.wav\n", base.c_str());
      return 1;
    }
    const double wav48 = Seconds([&] { report = cli::Render(Job(base + "day48.wav", base + "wav48.png")); });
    std::printf("render of the %g-hour WAV at 48000 samples/s: %.3f s, %llu columns\n", hours, wav48,
                static_cast<unsigned long long>(report.Columns));
    std::string line;
    const std::string model = std::string("/usr/bin/python3 ") + QM_WAV_MODEL + " " + base + "day48.wav 1000 0 " + QM_DSP_DIR;
    double modelTime = 0.0;
    if (RunCommand(model, line) && std::sscanf(line.c_str(), "%lf", &modelTime) == 1) {
      std::printf("numpy/scipy model of the same chain on the same taps: %.3f s\n", modelTime);
      std::printf("48 kHz WAV render / model: %.3f (goal: at most 0.25)\n", wav48 / modelTime);
    } else {
      std::printf("model not measured: %s  (needs Debian's python3-numpy and python3-scipy)\n", line.c_str());
    }
    const double before = ChildrenCpu();
    if (RunCommand("sox -V1 " + base + "day48.wav -t raw -e float -b 32 /dev/null rate 8000", line)) {
      const double soxTime = ChildrenCpu() - before;
      std::printf("sox rate 8000 alone (its default quality, to /dev/null): %.3f s; render / sox: %.2f\n",
                  soxTime, wav48 / soxTime);
    } else {
      std::printf("sox not measured: %s\n", line.c_str());
    }
  }
  return 0;
}
