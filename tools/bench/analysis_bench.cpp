// One tick's analysis work and the FFT alone, with FFTW's 256-point complex transform beside
// it as the yardstick.

#include <benchmark/benchmark.h>
#include <fftw3.h>

#include <QGuiApplication>
#include <array>
#include <cmath>
#include <random>

#include "dopplergram.h"
#include "fft.h"
#include "peak_estimate.h"
#include "spectrum.h"
#include "spectrum_trace.h"

namespace {

using analysis::kBins;
using analysis::TBinArray;

// A tone over noise, as the board would send it: signed 24-bit words.
void FillRings(std::array<std::int32_t, kBins>& i, std::array<std::int32_t, kBins>& q) {
  std::mt19937 gen(42);
  std::normal_distribution<double> noise(0.0, 3000.0);
  for (int n = 0; n < kBins; ++n) {
    const double angle = 2 * M_PI * 17.3 * n / 256.0;
    i[n] = static_cast<std::int32_t>(200000 * std::cos(angle) + noise(gen));
    q[n] = static_cast<std::int32_t>(200000 * std::sin(angle) + noise(gen));
  }
}

void BM_FFT(benchmark::State& state) {
  const analysis::FftTables tables;
  TBinArray re, im, sourceRe, sourceIm;
  std::mt19937 gen(1);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  for (int n = 0; n < kBins; ++n) {
    sourceRe[n] = dist(gen);
    sourceIm[n] = dist(gen);
  }
  for (auto _ : state) {
    re = sourceRe;
    im = sourceIm;
    analysis::FFT(re, im, 256, 8, tables);
    benchmark::DoNotOptimize(re.data());
    benchmark::DoNotOptimize(im.data());
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_FFT);

void BM_FFTW_256(benchmark::State& state) {
  fftw_complex* in = fftw_alloc_complex(kBins);
  fftw_complex* out = fftw_alloc_complex(kBins);
  fftw_plan plan = fftw_plan_dft_1d(kBins, in, out, FFTW_FORWARD, FFTW_MEASURE);
  std::mt19937 gen(1);
  std::uniform_real_distribution<double> dist(-1.0, 1.0);
  std::array<double, 2 * kBins> source;
  for (double& v : source) v = dist(gen);
  for (auto _ : state) {
    // The same copy-in as the FFT above, so both measure a transform of fresh data.
    for (int n = 0; n < kBins; ++n) {
      in[n][0] = source[2 * n];
      in[n][1] = source[2 * n + 1];
    }
    fftw_execute(plan);
    benchmark::DoNotOptimize(out);
    benchmark::ClobberMemory();
  }
  fftw_destroy_plan(plan);
  fftw_free(in);
  fftw_free(out);
}
BENCHMARK(BM_FFTW_256);

// LoadBlock, ComputeSpectrum, DrawSpectrum and a scrolling DrawDopplerLine.
void BM_WholeTick(benchmark::State& state) {
  std::array<std::int32_t, kBins> ringI, ringQ;
  FillRings(ringI, ringQ);
  analysis::Spectrum spectrum;
  analysis::SpectrumTrace trace;
  double now = 0.5;
  analysis::Dopplergram gram([&now] { return now; });
  gram.Start();
  gram.SetDopplerColumn(analysis::kImage1Width);
  unsigned index = 0;
  for (auto _ : state) {
    spectrum.LoadBlock(ringI, ringQ, index);
    index = (index + 37) % kBins;
    spectrum.ComputeSpectrum();
    const auto& readout = trace.DrawSpectrum(spectrum.BlockIm(), 0.0, 1000.0, 100.0);
    benchmark::DoNotOptimize(readout.PeakFreq);
    gram.DrawDopplerLine(spectrum.BlockIm(), 0.0, 1);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_WholeTick);

// The peak estimate of one tick's spectrum: search, fit and the noise floor's median.
void BM_EstimatePeak(benchmark::State& state) {
  std::array<std::int32_t, kBins> ringI, ringQ;
  FillRings(ringI, ringQ);
  analysis::Spectrum spectrum;
  spectrum.LoadBlock(ringI, ringQ, 0);
  spectrum.ComputeSpectrum();
  for (auto _ : state) {
    const auto peak = analysis::EstimatePeak(spectrum.BlockIm(), 1000.0, 100.0);
    benchmark::DoNotOptimize(peak.PeakFreq);
  }
}
BENCHMARK(BM_EstimatePeak);

void BM_DrawDopplerLineScrolling(benchmark::State& state) {
  TBinArray blockIm;
  blockIm.fill(2.0);
  analysis::Dopplergram gram([] { return 0.5; });
  gram.SetDopplerColumn(analysis::kImage1Width);
  for (auto _ : state) {
    gram.DrawDopplerLine(blockIm, 0.0, 1);
    benchmark::ClobberMemory();
  }
}
BENCHMARK(BM_DrawDopplerLineScrolling);

}  // namespace

int main(int argc, char** argv) {
  // The picture code needs a QGuiApplication (fonts for the hour labels); no screen is used.
  qputenv("QT_QPA_PLATFORM", "offscreen");
  QGuiApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
