// The other side of station_process_bench.py: a process of independent single-channel chains
// built from liquid-dsp (linked here only, never in the product) over one SoapySDR stream,
// read the plain way (readStream into a buffer, every block through every chain). With
// --read-only it tunes as for the channels but runs no chain: what the device and its reading
// cost alone.
//
//   station_liquid_chains --device ARGS --rate HZ --output DIR [--span-rate HZ] [--read-only]
//                         RF:CENTRE...
//
// The device is tuned where quenmark capture tunes it for the same dials (sdr::ChooseTuning,
// only the choice of the centre). Per channel RF:CENTRE (the dial, and the carrier's place in
// the channel's audio), each chain does what capture's channel does to the samples:
//   1. an NCO onto the middle of the dial's 4 kHz band and msresamp_crcf to 8000 complex/s at
//      the front end's rejection (capture: the SDR front end to the board's 8000/s input);
//   2. an NCO onto the carrier and msresamp_crcf to the span's rate (capture: the board's
//      mixer and decimators), and every 1.25 s a Hann-windowed 256-point FFT and its power
//      (capture: a tick's spectrum);
//   3. an NCO onto the carrier and msresamp_crcf to 10 complex/s at the carrier stream's
//      rejection, appended as complex float32 to DIR/<n>.cf32 (capture: the Digital RF).
// It does not do the rest of capture's work: no emulated serial link or board words, no peak
// estimate, raw log, CSV, pictures, web page, HDF5 or gzip, no gap or clock keeping. So the
// comparison leaves capture with more to do, not less.
// It prints "streaming" once the stream runs, and on SIGTERM or SIGINT it stops, closes its
// files and prints what it read and wrote.

#include <SoapySDR/Device.hpp>
#include <SoapySDR/Errors.hpp>
#include <SoapySDR/Formats.hpp>
#include <liquid/liquid.h>

#include <algorithm>
#include <atomic>
#include <csignal>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <numbers>
#include <string>
#include <vector>

#include "carrier_decimator.h"
#include "sdr_front_end.h"
#include "sdr_receiver.h"

namespace {

std::atomic<bool> stopping{false};

void OnSignal(int) { stopping = true; }

constexpr unsigned kFftSize = 256;
constexpr double kTickSeconds = 1.25;

int Usage() {
  std::fprintf(stderr,
               "usage: station_liquid_chains --device ARGS --rate HZ --output DIR "
               "[--span-rate HZ] [--read-only] RF:CENTRE...\n");
  return 2;
}

float RadiansPerSample(double hz, double rate) {
  return static_cast<float>(2 * std::numbers::pi * hz / rate);
}

struct Chain {
  nco_crcf band = nullptr;     // onto the middle of the dial's band, at the stream's rate
  msresamp_crcf toAudio = nullptr;
  nco_crcf toCarrier = nullptr;  // at 8000/s, for the span's stream
  msresamp_crcf toSpan = nullptr;
  nco_crcf toCarrierSlow = nullptr;  // at 8000/s, for the 10/s stream
  msresamp_crcf toSlow = nullptr;
  std::vector<liquid_float_complex> ring;  // the span's last kFftSize samples
  std::size_t ringAt = 0;
  double spanSamples = 0;  // span samples since the last tick
  std::vector<liquid_float_complex> fftIn, fftOut;
  fftplan fft = nullptr;
  std::vector<float> power;
  std::FILE* slowFile = nullptr;
  unsigned long long slowWritten = 0;
};

}  // namespace

int main(int argc, char** argv) {
  std::string deviceArgs, output;
  double rate = 0, spanRate = 12.5;
  bool readOnly = false;
  std::vector<std::pair<double, double>> channels;  // dial, audio centre [Hz]
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    const auto value = [&]() -> std::string { return i + 1 < argc ? argv[++i] : ""; };
    if (a == "--device") {
      deviceArgs = value();
    } else if (a == "--rate") {
      rate = std::atof(value().c_str());
    } else if (a == "--output") {
      output = value();
    } else if (a == "--read-only") {
      readOnly = true;
    } else if (a == "--span-rate") {
      spanRate = std::atof(value().c_str());
    } else if (const auto colon = a.find(':'); colon != std::string::npos && a[0] != '-') {
      channels.emplace_back(std::atof(a.substr(0, colon).c_str()), std::atof(a.substr(colon + 1).c_str()));
    } else {
      return Usage();
    }
  }
  if (deviceArgs.empty() || rate <= 0 || spanRate <= 0 || (!readOnly && !channels.empty() && output.empty()))
    return Usage();

  std::vector<double> dials;
  for (const auto& c : channels) dials.push_back(c.first);
  const double centre = dials.empty() ? 0 : sdr::ChooseTuning(dials, rate).centre;

  SoapySDR::Device* device = nullptr;
  SoapySDR::Stream* stream = nullptr;
  try {
    device = SoapySDR::Device::make(deviceArgs);
    device->setSampleRate(SOAPY_SDR_RX, 0, rate);
    if (!dials.empty()) device->setFrequency(SOAPY_SDR_RX, 0, centre);
    stream = device->setupStream(SOAPY_SDR_RX, SOAPY_SDR_CF32, {0});
  } catch (const std::exception& e) {
    std::fprintf(stderr, "station_liquid_chains: %s\n", e.what());
    return 1;
  }
  const double tuned = dials.empty() ? 0 : device->getFrequency(SOAPY_SDR_RX, 0);

  std::vector<Chain> chains(readOnly ? 0 : channels.size());
  for (std::size_t k = 0; k < chains.size(); ++k) {
    Chain& c = chains[k];
    const double bandMiddle = channels[k].first - tuned + sdr::kBandWidth / 2;
    // The carrier's place in the complex 8000/s band, whose middle is at 0 Hz.
    const double carrier = channels[k].second - sdr::kBandWidth / 2;
    c.band = nco_crcf_create(LIQUID_NCO);
    nco_crcf_set_frequency(c.band, RadiansPerSample(bandMiddle, rate));
    c.toAudio = msresamp_crcf_create(static_cast<float>(sdr::kBoardRate / rate), static_cast<float>(sdr::kAliasRejection));
    c.toCarrier = nco_crcf_create(LIQUID_NCO);
    nco_crcf_set_frequency(c.toCarrier, RadiansPerSample(carrier, sdr::kBoardRate));
    c.toSpan = msresamp_crcf_create(static_cast<float>(spanRate / sdr::kBoardRate), 90.0f);
    c.toCarrierSlow = nco_crcf_create(LIQUID_NCO);
    nco_crcf_set_frequency(c.toCarrierSlow, RadiansPerSample(carrier, sdr::kBoardRate));
    c.toSlow = msresamp_crcf_create(static_cast<float>(10.0 / sdr::kBoardRate), static_cast<float>(dsp::kCarrierAttenuationDb));
    c.ring.assign(kFftSize, 0);
    c.fftIn.assign(kFftSize, 0);
    c.fftOut.assign(kFftSize, 0);
    c.power.assign(kFftSize, 0);
    c.fft = fft_create_plan(kFftSize, c.fftIn.data(), c.fftOut.data(), LIQUID_FFT_FORWARD, 0);
    const std::string path = output + "/" + std::to_string(k) + ".cf32";
    c.slowFile = std::fopen(path.c_str(), "wb");
    if (c.slowFile == nullptr) {
      std::fprintf(stderr, "station_liquid_chains: cannot write %s\n", path.c_str());
      return 1;
    }
  }
  std::vector<float> hann(kFftSize);
  for (unsigned i = 0; i < kFftSize; ++i) hann[i] = static_cast<float>(0.5 - 0.5 * std::cos(2 * std::numbers::pi * i / kFftSize));

  std::signal(SIGTERM, OnSignal);
  std::signal(SIGINT, OnSignal);
  const std::size_t mtu = std::max<std::size_t>(device->getStreamMTU(stream), 1024);
  std::vector<liquid_float_complex> block(mtu), mixed(mtu), audio(mtu), shifted(mtu), span(mtu), slow(mtu);
  if (const int code = device->activateStream(stream); code != 0) {
    std::fprintf(stderr, "station_liquid_chains: %s\n", SoapySDR::errToStr(code));
    return 1;
  }
  std::printf("streaming at %.0f samples/s, tuned to %.0f Hz, %zu chains\n", rate, tuned, chains.size());
  std::fflush(stdout);

  const double samplesPerTick = kTickSeconds * spanRate;
  unsigned long long read = 0, lost = 0;
  while (!stopping) {
    void* buffers[1] = {block.data()};
    int flags = 0;
    long long timeNs = 0;
    const int got = device->readStream(stream, buffers, mtu, flags, timeNs, 100'000);
    if (got == SOAPY_SDR_TIMEOUT) continue;
    if (got == SOAPY_SDR_OVERFLOW) {
      ++lost;
      continue;
    }
    if (got < 0) {
      std::fprintf(stderr, "station_liquid_chains: read: %s\n", SoapySDR::errToStr(got));
      break;
    }
    const auto n = static_cast<unsigned>(got);
    read += n;
    for (Chain& c : chains) {
      nco_crcf_mix_block_down(c.band, block.data(), mixed.data(), n);
      unsigned inAudio = 0;
      msresamp_crcf_execute(c.toAudio, mixed.data(), n, audio.data(), &inAudio);
      if (inAudio == 0) continue;

      nco_crcf_mix_block_down(c.toCarrier, audio.data(), shifted.data(), inAudio);
      unsigned inSpan = 0;
      msresamp_crcf_execute(c.toSpan, shifted.data(), inAudio, span.data(), &inSpan);
      for (unsigned i = 0; i < inSpan; ++i) {
        c.ring[c.ringAt] = span[i];
        c.ringAt = (c.ringAt + 1) % kFftSize;
        c.spanSamples += 1;
        if (c.spanSamples >= samplesPerTick) {
          c.spanSamples -= samplesPerTick;
          for (unsigned j = 0; j < kFftSize; ++j) c.fftIn[j] = c.ring[(c.ringAt + j) % kFftSize] * hann[j];
          fft_execute(c.fft);
          for (unsigned j = 0; j < kFftSize; ++j) c.power[j] = std::norm(c.fftOut[j]);
        }
      }

      nco_crcf_mix_block_down(c.toCarrierSlow, audio.data(), shifted.data(), inAudio);
      unsigned inSlow = 0;
      msresamp_crcf_execute(c.toSlow, shifted.data(), inAudio, slow.data(), &inSlow);
      if (inSlow > 0) c.slowWritten += std::fwrite(slow.data(), sizeof(liquid_float_complex), inSlow, c.slowFile);
    }
  }

  device->deactivateStream(stream);
  device->closeStream(stream);
  SoapySDR::Device::unmake(device);
  unsigned long long written = 0;
  for (Chain& c : chains) {
    written += c.slowWritten;
    std::fclose(c.slowFile);
    fft_destroy_plan(c.fft);
    msresamp_crcf_destroy(c.toSlow);
    nco_crcf_destroy(c.toCarrierSlow);
    msresamp_crcf_destroy(c.toSpan);
    nco_crcf_destroy(c.toCarrier);
    msresamp_crcf_destroy(c.toAudio);
    nco_crcf_destroy(c.band);
  }
  std::printf("read %llu samples (%llu overflows), wrote %llu samples at 10/s\n", read, lost, written);
  return 0;
}
