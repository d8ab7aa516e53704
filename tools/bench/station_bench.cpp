// A station of 13 channels from one 2.4 MS/s stream, per second of stream: each channel's
// board audio (8000/s, the SDR front end) and its 10 samples/s carrier stream (the carrier
// decimator), against 13 independent liquid-dsp chains doing the same work (linked here only,
// never in the product): an NCO and msresamp_crcf to 8000/s, then an NCO onto the carrier and
// msresamp_crcf to 10/s, each at the same alias rejection. Side by side in one run; an
// iteration's CPU time in ms over 10 is the per cent of one core. The counter rss_mb is the
// bench process's peak resident size.

#include <benchmark/benchmark.h>
#include <liquid/liquid.h>
#include <sys/resource.h>

#include <cmath>
#include <complex>
#include <numbers>
#include <random>
#include <vector>

#include "carrier_decimator.h"
#include "sdr_front_end.h"

namespace {

constexpr double kRate = 2.4e6;
constexpr int kChannels = 13;
constexpr std::size_t kBlock = 16384;
constexpr double kAudioCentre = 1000.0;  // [Hz] each carrier in its channel's audio

// The channels' bands: their lower edges spread over the stream, 150 kHz apart.
double BandOffset(int c) { return -900e3 + 150e3 * c; }

const std::vector<std::complex<float>>& Stream() {
  static const std::vector<std::complex<float>> stream = [] {
    std::vector<std::complex<float>> s(static_cast<std::size_t>(kRate));
    std::mt19937 random(1);
    std::normal_distribution<float> noise(0, 0.01f);
    for (std::size_t k = 0; k < s.size(); ++k) {
      std::complex<double> sum = 0;
      for (int c = 0; c < kChannels; ++c) {
        const double turns = std::fmod((BandOffset(c) + kAudioCentre) * static_cast<double>(k) / kRate, 1.0);
        sum += std::polar(0.05, 2 * std::numbers::pi * turns);
      }
      s[k] = std::complex<float>(sum) + std::complex<float>(noise(random), noise(random));
    }
    return s;
  }();
  return stream;
}

double PeakRssMb() {
  rusage usage{};
  getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

void Ours(benchmark::State& state) {
  const auto& in = Stream();
  std::vector<sdr::SdrFrontEnd> frontEnds;
  std::vector<dsp::CarrierDecimator> carriers;
  for (int c = 0; c < kChannels; ++c) {
    frontEnds.emplace_back(kRate, BandOffset(c));
    carriers.emplace_back(8000, kAudioCentre);
  }
  std::vector<double> audio;
  std::vector<std::complex<float>> slow;
  std::size_t produced = 0;
  for (auto _ : state) {
    produced = 0;
    for (std::size_t k = 0; k < in.size(); k += kBlock) {
      const std::size_t n = std::min(kBlock, in.size() - k);
      for (int c = 0; c < kChannels; ++c) {
        audio.clear();
        slow.clear();
        frontEnds[static_cast<std::size_t>(c)].Process(in.data() + k, n, audio);
        carriers[static_cast<std::size_t>(c)].ProcessReal(audio.data(), audio.size(), slow);
        produced += slow.size();
      }
    }
    benchmark::DoNotOptimize(slow.data());
  }
  state.counters["slow_out_per_s"] = static_cast<double>(produced);
  state.counters["rss_mb"] = PeakRssMb();
}
BENCHMARK(Ours)->Unit(benchmark::kMillisecond);

void Liquid(benchmark::State& state) {
  const auto& in = Stream();
  struct Chain {
    nco_crcf band, carrier;
    msresamp_crcf toAudio, toSlow;
  };
  std::vector<Chain> chains;
  for (int c = 0; c < kChannels; ++c) {
    Chain chain{};
    chain.band = nco_crcf_create(LIQUID_NCO);
    nco_crcf_set_frequency(chain.band, static_cast<float>(2 * std::numbers::pi * (BandOffset(c) + 2000) / kRate));
    chain.toAudio = msresamp_crcf_create(static_cast<float>(8000 / kRate), static_cast<float>(sdr::kAliasRejection));
    chain.carrier = nco_crcf_create(LIQUID_NCO);
    nco_crcf_set_frequency(chain.carrier, static_cast<float>(2 * std::numbers::pi * (kAudioCentre - 2000) / 8000));
    chain.toSlow = msresamp_crcf_create(10.0f / 8000.0f, static_cast<float>(dsp::kCarrierAttenuationDb));
    chains.push_back(chain);
  }
  std::vector<liquid_float_complex> mixed(kBlock), audio(kBlock), shifted(kBlock), slow(kBlock);
  std::size_t produced = 0;
  for (auto _ : state) {
    produced = 0;
    for (std::size_t k = 0; k < in.size(); k += kBlock) {
      const auto n = static_cast<unsigned>(std::min(kBlock, in.size() - k));
      for (Chain& chain : chains) {
        nco_crcf_mix_block_down(chain.band,
                                const_cast<liquid_float_complex*>(reinterpret_cast<const liquid_float_complex*>(in.data() + k)),
                                mixed.data(), n);
        unsigned got = 0;
        msresamp_crcf_execute(chain.toAudio, mixed.data(), n, audio.data(), &got);
        nco_crcf_mix_block_down(chain.carrier, audio.data(), shifted.data(), got);
        unsigned slowGot = 0;
        msresamp_crcf_execute(chain.toSlow, shifted.data(), got, slow.data(), &slowGot);
        produced += slowGot;
      }
    }
    benchmark::DoNotOptimize(slow.data());
  }
  state.counters["slow_out_per_s"] = static_cast<double>(produced);
  state.counters["rss_mb"] = PeakRssMb();
  for (Chain& chain : chains) {
    msresamp_crcf_destroy(chain.toSlow);
    msresamp_crcf_destroy(chain.toAudio);
    nco_crcf_destroy(chain.carrier);
    nco_crcf_destroy(chain.band);
  }
}
BENCHMARK(Liquid)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
