// A SoapySDR device module for the tests: a receiver with one RX channel that streams known
// carriers and noise at the rate it is set to, and overflows, times out and goes away when
// told. Built as a plugin of its own; a test points SOAPY_SDR_PLUGIN_PATH at its directory
// (and SOAPY_SDR_ROOT at an empty one, so that no installed module is loaded).
//
// Device arguments (driver=qmtest selects it):
//   carriers=RF[:DB[:SWING[:PERIOD]]][/RF...]  carriers at RF [Hz] of DB [dB to full scale,
//            default -20], whose frequency swings by ±SWING [Hz] (default 0) as a sine of
//            PERIOD [s] (default 60), starting upwards at the stream's first sample
//   noise=DB        complex white noise, its power DB to a full-scale carrier (default: none)
//   seed=N          the noise's seed (default 1)
//   clock_ppm=X     the device's clock runs X ppm fast: its rate and its tuning both are off
//   timestamps=0|1  whether reads carry the device's time (default 1)
//   pace=0|1        1 (default): samples come at the rate in real time, as from hardware;
//                   0: as fast as they are read
//   format=CS16|CF32  the native format it reports (default CF32; both are served)
//   overflow_at=N:LEN[/N:LEN...]  at sample N, LEN samples are lost and a read says overflow
//   timeout_at=N:LEN[/...]        at sample N the stream stalls for LEN samples' time (reads
//                   time out) and those samples are lost
//   control=PATH    while PATH holds "gone" the device is away: reads fail, it cannot be found
//                   or opened
//   max_rate=HZ     rates above HZ are refused (default 10e6)
//   max_rf=HZ       tuning above HZ is refused (default 2e9)
//   serial=S        the device's serial (default QM0001); find filters by it
//   progress=PATH   the count of samples streamed so far is written to PATH every 2^18
//                   samples (a bench sees how much of the stream a reader has taken)
// Gains: one element, "LNA" (0..50 dB), and automatic gain. Antennas: "RX", "AUX".

#include <SoapySDR/Device.hpp>
#include <SoapySDR/Errors.hpp>
#include <SoapySDR/Formats.hpp>
#include <SoapySDR/Registry.hpp>
#include <SoapySDR/Time.hpp>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdint>
#include <fstream>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

namespace {

constexpr const char* kDriver = "qmtest";
constexpr const char* kDefaultSerial = "QM0001";
constexpr std::size_t kMtu = 4096;
constexpr int kProgressBits = 18;  // the progress file is written every 2^18 samples

struct Carrier {
  double rf = 0;       // [Hz]
  double amplitude = 0;
  double swing = 0;    // [Hz]
  double period = 60;  // [s]
};

struct Event {
  long long at = 0;   // [samples]
  long long length = 0;
};

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) {
    if (!part.empty()) parts.push_back(part);
  }
  return parts;
}

double Number(const std::string& text, const std::string& what) {
  std::size_t used = 0;
  double value = 0;
  try {
    value = std::stod(text, &used);
  } catch (const std::exception&) {
    used = 0;
  }
  if (used != text.size() || text.empty()) throw std::runtime_error("qmtest: bad " + what + " '" + text + "'");
  return value;
}

std::string Arg(const SoapySDR::Kwargs& args, const std::string& key, const std::string& fallback) {
  const auto it = args.find(key);
  return it == args.end() ? fallback : it->second;
}

bool Gone(const std::string& controlFile) {
  if (controlFile.empty()) return false;
  std::ifstream in(controlFile);
  std::string word;
  return in && (in >> word) && word == "gone";
}

std::vector<Event> Events(const std::string& text, const std::string& what) {
  std::vector<Event> events;
  for (const std::string& item : Split(text, '/')) {
    const auto parts = Split(item, ':');
    if (parts.size() != 2) throw std::runtime_error("qmtest: bad " + what + " '" + item + "'");
    events.push_back({static_cast<long long>(Number(parts[0], what)),
                      static_cast<long long>(Number(parts[1], what))});
  }
  std::sort(events.begin(), events.end(), [](const Event& a, const Event& b) { return a.at < b.at; });
  return events;
}

class TestDevice final : public SoapySDR::Device {
 public:
  explicit TestDevice(const SoapySDR::Kwargs& args)
      : serial_(Arg(args, "serial", kDefaultSerial)),
        control_(Arg(args, "control", "")),
        progress_(Arg(args, "progress", "")),
        ppm_(Number(Arg(args, "clock_ppm", "0"), "clock_ppm")),
        timestamps_(Arg(args, "timestamps", "1") != "0"),
        pace_(Arg(args, "pace", "1") != "0"),
        nativeFormat_(Arg(args, "format", SOAPY_SDR_CF32)),
        maxRate_(Number(Arg(args, "max_rate", "10e6"), "max_rate")),
        maxRf_(Number(Arg(args, "max_rf", "2e9"), "max_rf")),
        overflows_(Events(Arg(args, "overflow_at", ""), "overflow_at")),
        timeouts_(Events(Arg(args, "timeout_at", ""), "timeout_at")),
        noise_(0, 1),
        random_(static_cast<unsigned>(Number(Arg(args, "seed", "1"), "seed"))) {
    for (const std::string& item : Split(Arg(args, "carriers", ""), '/')) {
      const auto parts = Split(item, ':');
      Carrier c;
      c.rf = Number(parts.at(0), "carrier");
      c.amplitude = std::pow(10.0, (parts.size() > 1 ? Number(parts[1], "carrier level") : -20.0) / 20);
      if (parts.size() > 2) c.swing = Number(parts[2], "carrier swing");
      if (parts.size() > 3) c.period = Number(parts[3], "carrier period");
      carriers_.push_back(c);
    }
    if (args.count("noise")) {
      noiseSigma_ = std::sqrt(std::pow(10.0, Number(args.at("noise"), "noise") / 10) / 2);
      MakeNoiseTable();
    }
    if (nativeFormat_ != SOAPY_SDR_CF32 && nativeFormat_ != SOAPY_SDR_CS16) {
      throw std::runtime_error("qmtest: format is CF32 or CS16");
    }
  }

  std::string getDriverKey() const override { return kDriver; }
  std::string getHardwareKey() const override { return "qmtest-" + serial_; }
  size_t getNumChannels(const int direction) const override { return direction == SOAPY_SDR_RX ? 1 : 0; }

  std::vector<std::string> getStreamFormats(const int, const size_t) const override {
    return {SOAPY_SDR_CF32, SOAPY_SDR_CS16};
  }
  std::string getNativeStreamFormat(const int, const size_t, double& fullScale) const override {
    fullScale = nativeFormat_ == SOAPY_SDR_CS16 ? 32768 : 1.0;
    return nativeFormat_;
  }

  SoapySDR::Stream* setupStream(const int direction, const std::string& format,
                                const std::vector<size_t>& channels,
                                const SoapySDR::Kwargs&) override {
    if (direction != SOAPY_SDR_RX) throw std::runtime_error("qmtest: receive only");
    if (format != SOAPY_SDR_CF32 && format != SOAPY_SDR_CS16) {
      throw std::runtime_error("qmtest: no stream format " + format);
    }
    if (channels.size() > 1 || (channels.size() == 1 && channels[0] != 0)) {
      throw std::runtime_error("qmtest: one channel only");
    }
    streamFormat_ = format;
    return reinterpret_cast<SoapySDR::Stream*>(this);
  }
  void closeStream(SoapySDR::Stream*) override { active_ = false; }
  size_t getStreamMTU(SoapySDR::Stream*) const override { return kMtu; }
  int activateStream(SoapySDR::Stream*, const int, const long long, const size_t) override {
    if (Gone(control_)) return SOAPY_SDR_STREAM_ERROR;
    active_ = true;
    started_ = std::chrono::steady_clock::now();
    count_ = 0;
    return 0;
  }
  int deactivateStream(SoapySDR::Stream*, const int, const long long) override {
    active_ = false;
    return 0;
  }

  int readStream(SoapySDR::Stream*, void* const* buffs, const size_t numElems, int& flags,
                 long long& timeNs, const long timeoutUs) override {
    flags = 0;
    if (Gone(control_)) return SOAPY_SDR_STREAM_ERROR;
    if (!active_) {
      Sleep(timeoutUs);
      return SOAPY_SDR_TIMEOUT;
    }
    if (!overflows_.empty() && count_ >= overflows_.front().at) {
      count_ += overflows_.front().length;
      overflows_.erase(overflows_.begin());
      WaitFor(count_, timeoutUs);
      return SOAPY_SDR_OVERFLOW;
    }
    if (!timeouts_.empty() && count_ >= timeouts_.front().at) {
      // One read's timeout of the stall passes; its samples are lost.
      Event& stall = timeouts_.front();
      const auto step = std::max<long long>(1, static_cast<long long>(static_cast<double>(timeoutUs) * 1e-6 * rate_));
      const long long passed = std::min(step, stall.length);
      count_ += passed;
      stall.length -= passed;
      if (stall.length == 0) timeouts_.erase(timeouts_.begin());
      if (pace_) Sleep(static_cast<long>(static_cast<double>(passed) / rate_ * 1e6));
      return SOAPY_SDR_TIMEOUT;
    }
    std::size_t n = std::min(numElems, kMtu);
    const auto next = [&](const std::vector<Event>& events) {
      if (!events.empty() && events.front().at > count_) {
        n = std::min<std::size_t>(n, static_cast<std::size_t>(events.front().at - count_));
      }
    };
    next(overflows_);
    next(timeouts_);
    if (!WaitFor(count_ + static_cast<long long>(n), timeoutUs)) return SOAPY_SDR_TIMEOUT;
    if (timestamps_) {
      flags |= SOAPY_SDR_HAS_TIME;
      timeNs = SoapySDR::ticksToTimeNs(count_, rate_);
    }
    Generate(buffs[0], n);
    if (!progress_.empty() && (count_ >> kProgressBits) != ((count_ - static_cast<long long>(n)) >> kProgressBits))
      WriteProgress();
    return static_cast<int>(n);
  }

  std::vector<double> listSampleRates(const int, const size_t) const override {
    return {48e3, 96e3, 192e3, 250e3, 1.024e6, 2.048e6, 2.4e6};
  }
  SoapySDR::RangeList getSampleRateRange(const int, const size_t) const override {
    return {SoapySDR::Range(48e3, maxRate_)};
  }
  void setSampleRate(const int, const size_t, const double rate) override {
    if (rate <= 0 || rate > maxRate_) {
      throw std::runtime_error("qmtest: rate " + std::to_string(rate) + " not supported");
    }
    rate_ = rate;
  }
  double getSampleRate(const int, const size_t) const override { return rate_; }

  void setFrequency(const int, const size_t, const double frequency, const SoapySDR::Kwargs&) override {
    if (frequency < 0 || frequency > maxRf_) {
      throw std::runtime_error("qmtest: frequency " + std::to_string(frequency) + " out of range");
    }
    centre_ = frequency;
  }
  double getFrequency(const int, const size_t) const override { return centre_; }
  SoapySDR::RangeList getFrequencyRange(const int, const size_t) const override {
    return {SoapySDR::Range(0, maxRf_)};
  }

  std::vector<std::string> listGains(const int, const size_t) const override { return {"LNA"}; }
  bool hasGainMode(const int, const size_t) const override { return true; }
  void setGainMode(const int, const size_t, const bool automatic) override { agc_ = automatic; }
  bool getGainMode(const int, const size_t) const override { return agc_; }
  void setGain(const int, const size_t, const double value) override { gain_ = value; }
  void setGain(const int, const size_t, const std::string& name, const double value) override {
    if (name != "LNA") throw std::runtime_error("qmtest: no gain " + name);
    gain_ = value;
  }
  double getGain(const int, const size_t) const override { return gain_; }
  SoapySDR::Range getGainRange(const int, const size_t) const override { return SoapySDR::Range(0, 50); }

  std::vector<std::string> listAntennas(const int, const size_t) const override { return {"RX", "AUX"}; }
  void setAntenna(const int, const size_t, const std::string& name) override {
    if (name != "RX" && name != "AUX") throw std::runtime_error("qmtest: no antenna " + name);
    antenna_ = name;
  }
  std::string getAntenna(const int, const size_t) const override { return antenna_; }

  SoapySDR::Kwargs getHardwareInfo() const override {
    return {{"gain", std::to_string(gain_)}, {"agc", agc_ ? "1" : "0"}, {"antenna", antenna_}};
  }

 private:
  // The noise's values: 2^16 draws of the normal distribution (from the seed), scaled to the
  // noise's power exactly. Each part of each sample is one of them, picked by a uniform
  // random index: white noise whose values follow the normal law (but for tails beyond
  // about 4 sigma), at a table look-up a value instead of a logarithm and a square root.
  void MakeNoiseTable() {
    noiseTable_.resize(kNoiseTable);
    double mean = 0;
    for (double& v : noiseTable_) {
      v = noise_(random_);
      mean += v / kNoiseTable;
    }
    double power = 0;
    for (double& v : noiseTable_) {
      v -= mean;
      power += v * v;
    }
    const double scale = noiseSigma_ / std::sqrt(power / kNoiseTable);
    for (double& v : noiseTable_) v *= scale;
    state_ = random_();
  }

  // splitmix64: uniform 64-bit numbers, the table's indices.
  std::uint64_t NextRandom() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ull);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ull;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebull;
    return z ^ (z >> 31);
  }

  // Written beside and renamed, so that a reader never sees half a number.
  void WriteProgress() const {
    const std::string part = progress_ + ".part";
    std::ofstream(part) << count_ << "\n";
    std::rename(part.c_str(), progress_.c_str());
  }

  static void Sleep(long us) {
    if (us > 0) std::this_thread::sleep_for(std::chrono::microseconds(us));
  }

  // Paced: waits until sample `until` is due; false when that is beyond the read's timeout.
  bool WaitFor(long long until, long timeoutUs) {
    if (!pace_) return true;
    const double trueRate = rate_ * (1 + ppm_ * 1e-6);
    const auto due = started_ + std::chrono::nanoseconds(static_cast<long long>(static_cast<double>(until) / trueRate * 1e9));
    const auto now = std::chrono::steady_clock::now();
    if (due - now > std::chrono::microseconds(timeoutUs)) {
      Sleep(timeoutUs);
      return false;
    }
    std::this_thread::sleep_until(due);
    return true;
  }

  // Phase [cycles] of carrier c at sample k: rf - centre + swing * sin(2 pi t / period),
  // without its whole turns of the first term.
  static double Cycles(const Carrier& c, long long k, double trueRate, double trueCentre) {
    const double t = static_cast<double>(k) / trueRate;
    const double base = (c.rf - trueCentre) * t;
    const double swing = c.swing * c.period / (2 * M_PI) * (1 - std::cos(2 * M_PI * t / c.period));
    return base - std::floor(base) + swing;
  }

  // Each carrier comes from a rotator: its exact phase every kAnchor samples, and in between a
  // constant step to the next anchor's phase. Against the law above that is off by at most
  // the phase's second derivative times (kAnchor / rate)^2 / 8, below 1e-9 cycles for any
  // swing a test gives, for a complex multiply a sample instead of a cosine and a sine (a
  // station of many carriers at 2.4 MS/s would otherwise spend most of its time here).
  void Generate(void* buffer, std::size_t n) {
    constexpr std::size_t kAnchor = 256;
    const double scale = 1 + ppm_ * 1e-6;
    const double trueRate = rate_ * scale;
    const double trueCentre = centre_ * scale;
    re_.assign(n, 0.0);
    im_.assign(n, 0.0);
    for (const Carrier& c : carriers_) {
      for (std::size_t i = 0; i < n; i += kAnchor) {
        const std::size_t m = std::min(kAnchor, n - i);
        const long long k = count_ + static_cast<long long>(i);
        const double from = Cycles(c, k, trueRate, trueCentre);
        double advance = Cycles(c, k + static_cast<long long>(m), trueRate, trueCentre) - from;
        // The whole turns the law's phase makes over the segment (its swing adds far less
        // than half a turn).
        const double nominal = (c.rf - trueCentre) * static_cast<double>(m) / trueRate;
        advance += std::round(nominal - advance);
        const double step = 2 * M_PI * advance / static_cast<double>(m);
        const double wr = std::cos(step), wi = std::sin(step);
        double zr = c.amplitude * std::cos(2 * M_PI * from), zi = c.amplitude * std::sin(2 * M_PI * from);
        for (std::size_t j = i; j < i + m; ++j) {
          re_[j] += zr;
          im_[j] += zi;
          const double r = zr * wr - zi * wi;
          zi = zr * wi + zi * wr;
          zr = r;
        }
      }
    }
    if (noiseSigma_ > 0) {
      for (std::size_t i = 0; i < n; i += 2) {
        // Four table indices from one draw: two samples' real and imaginary parts.
        std::uint64_t bits = NextRandom();
        for (std::size_t j = i; j < std::min(n, i + 2); ++j) {
          re_[j] += noiseTable_[bits & (kNoiseTable - 1)];
          im_[j] += noiseTable_[(bits >> 16) & (kNoiseTable - 1)];
          bits >>= 32;
        }
      }
    }
    if (streamFormat_ == SOAPY_SDR_CS16) {
      auto* s = static_cast<std::int16_t*>(buffer);
      const auto clip = [](double v) {
        return static_cast<std::int16_t>(std::clamp(std::lround(v * 32767), -32768L, 32767L));
      };
      for (std::size_t i = 0; i < n; ++i) {
        s[2 * i] = clip(re_[i]);
        s[2 * i + 1] = clip(im_[i]);
      }
    } else {
      auto* f = static_cast<std::complex<float>*>(buffer);
      for (std::size_t i = 0; i < n; ++i) f[i] = std::complex<float>(static_cast<float>(re_[i]), static_cast<float>(im_[i]));
    }
    count_ += static_cast<long long>(n);
  }

  std::string serial_;
  std::string control_;
  std::string progress_;
  double ppm_;
  bool timestamps_;
  bool pace_;
  std::string nativeFormat_;
  double maxRate_;
  double maxRf_;
  std::vector<Event> overflows_;
  std::vector<Event> timeouts_;
  std::vector<Carrier> carriers_;
  double noiseSigma_ = 0;
  std::normal_distribution<double> noise_;
  std::mt19937_64 random_;
  static constexpr std::size_t kNoiseTable = 1 << 16;
  std::vector<double> noiseTable_;  // the noise's values, scaled
  std::uint64_t state_ = 0;         // of NextRandom
  std::vector<double> re_, im_;  // one read's samples being made
  std::string streamFormat_ = SOAPY_SDR_CF32;
  double rate_ = 2.4e6;
  double centre_ = 100e6;
  double gain_ = 0;
  bool agc_ = false;
  std::string antenna_ = "RX";
  bool active_ = false;
  std::chrono::steady_clock::time_point started_;
  long long count_ = 0;
};

SoapySDR::KwargsList FindTestDevices(const SoapySDR::Kwargs& args) {
  if (args.count("driver") && args.at("driver") != kDriver) return {};
  const std::string serial = Arg(args, "serial", kDefaultSerial);
  if (serial.rfind("QM", 0) != 0) return {};
  if (Gone(Arg(args, "control", ""))) return {};
  SoapySDR::Kwargs found = args;  // what selected it selects it again
  found["driver"] = kDriver;
  found["serial"] = serial;
  found["label"] = "Quenmark test receiver " + serial;
  return {found};
}

SoapySDR::Device* MakeTestDevice(const SoapySDR::Kwargs& args) {
  if (Gone(Arg(args, "control", ""))) throw std::runtime_error("qmtest: the device is not there");
  if (args.count("serial") && args.at("serial").rfind("QM", 0) != 0) {
    throw std::runtime_error("qmtest: no device with serial " + args.at("serial"));
  }
  return new TestDevice(args);
}

const SoapySDR::Registry registration(kDriver, &FindTestDevices, &MakeTestDevice, SOAPY_SDR_ABI_VERSION);

}  // namespace
