#include "sdr_receiver.h"

#include <SoapySDR/Device.hpp>
#include <SoapySDR/Errors.hpp>
#include <SoapySDR/Formats.hpp>
#include <SoapySDR/Time.hpp>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <ctime>
#include <exception>

#include "wall_time.h"
#include "sdr_front_end.h"

namespace sdr {

namespace {

using Steady = std::chrono::steady_clock;

constexpr long kReadTimeout = 100'000;   // [µs] of one read
constexpr double kFifoSeconds = 20;      // board samples held for a board that lags
constexpr double kRebase = 10;           // [s] between new origins of the count-based clock
constexpr double kSmallestGap = 0.01;    // [s] a count-based gap below this is the driver's jitter
// Where the band sits from the device's centre: a quarter of the rate (at most 200 kHz), far
// from the DC spike and from the image of the band, and well inside the device's own filter.
constexpr double kLargestOffset = 200e3;  // [Hz]
// Bands are kept within this share of the rate around the centre (a device's own anti-alias
// filter rolls off beyond it) and this far from its DC spike.
constexpr double kUsableShare = 0.8;
constexpr double kDcGuard = 5e3;  // [Hz]

std::string Seconds(double s) {
  char text[32];
  std::snprintf(text, sizeof text, "%.3f s", s);
  return text;
}

std::string Hz(double value) {
  char text[40];
  std::snprintf(text, sizeof text, "%.0f", value);
  return text;
}

double SecondsBetween(Steady::time_point a, Steady::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

// The rate to ask for: the one given, else 2.4 MS/s where the device takes it, else the
// fastest it lists below that (and at least 48 kS/s). A listed rate outside every range the
// device gives is one it would refuse.
double ChooseRate(SoapySDR::Device& device, std::size_t channel, double wanted) {
  if (wanted > 0) return wanted;
  const SoapySDR::RangeList ranges = device.getSampleRateRange(SOAPY_SDR_RX, channel);
  const auto taken = [&ranges](double rate) {
    if (ranges.empty()) return true;
    return std::any_of(ranges.begin(), ranges.end(), [rate](const SoapySDR::Range& r) {
      return r.minimum() <= rate && rate <= r.maximum();
    });
  };
  if (!ranges.empty() && taken(kDefaultRate)) return kDefaultRate;
  double best = 0;
  for (double rate : device.listSampleRates(SOAPY_SDR_RX, channel)) {
    if (rate >= kMinRate && rate <= kDefaultRate && taken(rate)) best = std::max(best, rate);
  }
  if (best == 0) {
    for (double rate : device.listSampleRates(SOAPY_SDR_RX, channel)) {
      if (rate >= kMinRate && rate <= kMaxRate && taken(rate) && (best == 0 || rate < best)) best = rate;
    }
  }
  return best > 0 ? best : kDefaultRate;
}

std::string Join(const std::vector<std::string>& items) {
  std::string text;
  for (const auto& item : items) text += (text.empty() ? "" : ", ") + item;
  return text.empty() ? "none" : text;
}

}  // namespace

Tuning ChooseTuning(const std::vector<double>& rfs, double rate) {
  Tuning best;
  if (rfs.empty()) return best;
  const double offset = std::min(rate / 4, kLargestOffset);
  const double reach = kUsableShare * rate / 2;
  std::vector<double> sorted = rfs;
  std::sort(sorted.begin(), sorted.end());
  const double low = sorted.front();
  const double high = sorted.back() + kBandWidth;
  // The lowest band a quarter of the rate above the centre (where one band always goes), the
  // middle of them all, and the middle of every gap between bands wide enough for the spike.
  std::vector<double> candidates = {low + kBandWidth / 2 - offset, (low + high) / 2};
  for (std::size_t i = 1; i < sorted.size(); ++i) {
    const double gapLow = sorted[i - 1] + kBandWidth;
    if (sorted[i] - gapLow >= 2 * kDcGuard) candidates.push_back((gapLow + sorted[i]) / 2);
  }
  bool first = true;
  for (const double centre : candidates) {
    Tuning t;
    t.centre = centre;
    for (std::size_t i = 0; i < rfs.size(); ++i) {
      const double lo = rfs[i] - centre;
      const double hi = lo + kBandWidth;
      const bool inSpan = lo >= -reach && hi <= reach;
      const bool onSpike = lo < kDcGuard && hi > -kDcGuard;
      if (!inSpan || onSpike) t.outside.push_back(i);
    }
    if (first || t.outside.size() < best.outside.size()) best = t;
    first = false;
    if (best.outside.empty()) break;
  }
  return best;
}

std::string DeviceText(const SoapySDR::Kwargs& args) {
  // What picks the device; a driver's other keys (its settings) would only hide it.
  std::string text;
  // Appended in steps: GCC 12 warns falsely (-Wrestrict) on a literal + a string here.
  const auto add = [&text](const std::string& key, const std::string& value) {
    if (!text.empty()) text += ',';
    text += key;
    text += '=';
    text += value;
  };
  for (const char* key : {"driver", "serial", "device_id", "label"}) {
    if (const auto it = args.find(key); it != args.end()) add(key, it->second);
  }
  if (text.empty()) {
    for (const auto& [key, value] : args) add(key, value);
  }
  return text.empty() ? std::string("the first SDR found") : text;
}

std::unique_ptr<SdrReceiver> SdrReceiver::Open(const ReceiverOptions& options, Report report,
                                               std::string& error) {
  std::unique_ptr<SdrReceiver> receiver(new SdrReceiver(options, std::move(report)));
  std::string why;
  if (!receiver->Connect(why)) {
    if (!options.waitForDevice || !receiver->away_) {
      error = "SDR '" + receiver->name_ + "': " + why;
      return nullptr;
    }
    receiver->Queue("SDR '" + receiver->name_ + "' is not there (" + why +
                    "); the board hears silence until it comes");
  }
  receiver->thread_ = std::thread([r = receiver.get()] { r->Run(); });
  return receiver;
}

SdrReceiver::SdrReceiver(const ReceiverOptions& options, Report report)
    : options_(options), report_(std::move(report)), name_(DeviceText(options.deviceArgs)) {
  rfs_ = options.channelRfs.empty() ? std::vector<double>{options.rf} : options.channelRfs;
  produced_.assign(rfs_.size(), {});
  fifos_.assign(rfs_.size(), {});
  begun_.assign(rfs_.size(), 0);
  awaySince_ = silentTo_ = nextTry_ = Steady::now();
}

SdrReceiver::~SdrReceiver() {
  {
    std::lock_guard lock(mutex_);
    stop_ = true;
  }
  room_.notify_all();
  if (thread_.joinable()) thread_.join();
  Disconnect();
}

double SdrReceiver::deviceRate() const {
  return rate_;
}
double SdrReceiver::deviceCentre() const {
  return centre_;
}

bool SdrReceiver::Connect(std::string& error) {
  // Until the device is made, a failure means it is not there; after, it refuses a setting.
  away_ = true;
  try {
    device_ = SoapySDR::Device::make(options_.deviceArgs);
  } catch (const std::exception& e) {
    error = std::string("cannot open it: ") + e.what();
    device_ = nullptr;
    return false;
  }
  if (device_ == nullptr) {
    error = "cannot open it";
    return false;
  }
  away_ = false;
  SoapySDR::Device& d = *device_;
  const std::size_t ch = options_.channel;
  std::string step = "its channels";
  try {
    // A device argument that names one of the driver's settings (rtlsdr's direct_samp, the
    // audio module's chan=stereo_iq) is a setting too: drivers read some keys only that way.
    for (const auto& info : d.getSettingInfo()) {
      const auto given = options_.deviceArgs.find(info.key);
      if (given == options_.deviceArgs.end()) continue;
      step = "the setting " + info.key + "=" + given->second;
      d.writeSetting(info.key, given->second);
    }
    step = "its channels";
    const std::size_t channels = d.getNumChannels(SOAPY_SDR_RX);
    if (ch >= channels) {
      error = "it has no receive channel " + std::to_string(ch + 1) + " (it has " +
              std::to_string(channels) + ")";
      Disconnect();
      return false;
    }
    rate_ = ChooseRate(d, ch, options_.rate);
    step = "the rate " + Hz(rate_) + " samples/s";
    if (rate_ < kMinRate || rate_ > kMaxRate) throw std::runtime_error("outside 48000 .. 10000000");
    d.setSampleRate(SOAPY_SDR_RX, ch, rate_);
    const double got = d.getSampleRate(SOAPY_SDR_RX, ch);
    if (std::abs(got - rate_) > 1e-6 * rate_) {
      throw std::runtime_error("the device runs at " + Hz(got) + " instead");
    }
    const Tuning tuning = ChooseTuning(rfs_, rate_);
    const double centre = tuning.centre;
    step = "the frequency " + Hz(centre) + " Hz";
    if (!tuning.outside.empty()) {
      const std::size_t k = tuning.outside.front();
      if (k < options_.channelNames.size()) {
        // A whole line of its own: the channel as the settings name it.
        error = "the channel " + options_.channelNames[k] + " (rf=" + Hz(rfs_[k]) +
                " Hz) is outside its span at " + Hz(rate_) + " samples/s beside the other channels";
        Disconnect();
        return false;
      }
      throw std::runtime_error("the band at rf=" + Hz(rfs_[k]) + " Hz does not fit in its span at " +
                               Hz(rate_) + " samples/s");
    }
    d.setFrequency(SOAPY_SDR_RX, ch, centre);
    centre_ = d.getFrequency(SOAPY_SDR_RX, ch);
    if (!options_.antenna.empty()) {
      step = "the antenna " + options_.antenna;
      const auto antennas = d.listAntennas(SOAPY_SDR_RX, ch);
      if (std::find(antennas.begin(), antennas.end(), options_.antenna) == antennas.end()) {
        throw std::runtime_error("it has " + Join(antennas));
      }
      d.setAntenna(SOAPY_SDR_RX, ch, options_.antenna);
    }
    if (options_.agc) {
      step = "automatic gain";
      if (!d.hasGainMode(SOAPY_SDR_RX, ch)) throw std::runtime_error("it has none");
      d.setGainMode(SOAPY_SDR_RX, ch, true);
    } else if (options_.gain || !options_.gains.empty()) {
      if (d.hasGainMode(SOAPY_SDR_RX, ch)) d.setGainMode(SOAPY_SDR_RX, ch, false);
      if (options_.gain) {
        step = "the gain " + Hz(*options_.gain) + " dB";
        d.setGain(SOAPY_SDR_RX, ch, *options_.gain);
      }
      const auto names = d.listGains(SOAPY_SDR_RX, ch);
      for (const auto& [name, value] : options_.gains) {
        step = "the gain " + name;
        if (std::find(names.begin(), names.end(), name) == names.end()) {
          throw std::runtime_error("it has " + Join(names));
        }
        d.setGain(SOAPY_SDR_RX, ch, name, value);
      }
    }
    step = "a stream";
    double fullScale = 0;
    const std::string native = d.getNativeStreamFormat(SOAPY_SDR_RX, ch, fullScale);
    shorts_ = native == SOAPY_SDR_CS16;
    // 16-bit samples span +-32768 whatever a driver says (the audio module says 65536).
    fullScale_ = shorts_ ? 32768.0 : 1.0;
    // Likewise a device argument that names one of the stream's arguments goes to the stream.
    SoapySDR::Kwargs streamArgs;
    for (const auto& info : d.getStreamArgsInfo(SOAPY_SDR_RX, ch)) {
      const auto given = options_.deviceArgs.find(info.key);
      if (given != options_.deviceArgs.end()) streamArgs[info.key] = given->second;
    }
    stream_ = d.setupStream(SOAPY_SDR_RX, shorts_ ? SOAPY_SDR_CS16 : SOAPY_SDR_CF32, {ch},
                            streamArgs);
    mtu_ = std::max<std::size_t>(d.getStreamMTU(stream_), 1024);
    if (const int code = d.activateStream(stream_); code != 0) {
      throw std::runtime_error(SoapySDR::errToStr(code));
    }
  } catch (const std::exception& e) {
    error = "cannot set " + step + ": " + e.what();
    Disconnect();
    return false;
  }
  // The front end works in true time: the device's clock error scales its rate and its tuning.
  const double scale = 1 + options_.ppm * 1e-6;
  frontEnds_.clear();
  for (const double rf : rfs_) frontEnds_.push_back(std::make_unique<SdrFrontEnd>(rate_ * scale, rf - centre_ * scale));
  floats_.resize(2 * mtu_);
  shorts16_.resize(2 * mtu_);
  haveTime_ = false;
  suspect_ = nullptr;
  baseWall_ = lastData_ = Steady::now();
  sinceBase_ = 0;
  return true;
}

void SdrReceiver::Disconnect() {
  if (device_ == nullptr) return;
  try {
    if (stream_ != nullptr) {
      device_->deactivateStream(stream_);
      device_->closeStream(stream_);
    }
    SoapySDR::Device::unmake(device_);
  } catch (const std::exception&) {
    // A device that went away may fail its goodbyes too; it is closed either way.
  }
  device_ = nullptr;
  stream_ = nullptr;
}

void SdrReceiver::Begin(std::size_t channel) {
  std::lock_guard lock(mutex_);
  begun_.at(channel) = 1;
  fifos_[channel].clear();
  room_.notify_all();
}

void SdrReceiver::Take(std::vector<double>& out, std::size_t channel) {
  std::vector<std::string> reports;
  {
    std::lock_guard lock(mutex_);
    std::vector<double>& fifo = fifos_.at(channel);
    out.insert(out.end(), fifo.begin(), fifo.end());
    fifo.clear();
    reports.swap(reports_);
  }
  room_.notify_all();
  for (const auto& line : reports) report_(line);
}

std::size_t SdrReceiver::Waiting(std::size_t channel) {
  std::lock_guard lock(mutex_);
  return fifos_.at(channel).size();
}

bool SdrReceiver::Counted() {
  std::lock_guard lock(mutex_);
  return std::find(begun_.begin(), begun_.end(), 1) != begun_.end();
}

void SdrReceiver::SkipAll(std::uint64_t n) {
  const std::size_t before = produced_.front().size();
  for (std::size_t k = 0; k < frontEnds_.size(); ++k) frontEnds_[k]->Skip(n, produced_[k]);
  silence_ += produced_.front().size() - before;
}

void SdrReceiver::Queue(std::string line) {
  std::lock_guard lock(mutex_);
  reports_.push_back(std::move(line));
}

void SdrReceiver::Deliver() {
  if (options_.blockTap) {
    std::size_t n = produced_.front().size();
    for (const auto& p : produced_) n = std::min(n, p.size());
    const std::size_t silence = std::min(silence_, n);
    std::vector<const double*> channels;
    for (const auto& p : produced_) channels.push_back(p.data() + silence);
    options_.blockTap(silence, channels, n - silence);
  }
  silence_ = 0;
  std::unique_lock lock(mutex_);
  // A board that lags holds the reader back; the device's own buffer then overflows, and that
  // is a gap like any other.
  const auto limit = static_cast<std::size_t>(kFifoSeconds * kBoardRate);
  room_.wait(lock, [&] {
    if (stop_) return true;
    for (std::size_t k = 0; k < fifos_.size(); ++k)
      if (begun_[k] && fifos_[k].size() >= limit) return false;
    return true;
  });
  for (std::size_t k = 0; k < fifos_.size(); ++k) {
    if (begun_[k]) fifos_[k].insert(fifos_[k].end(), produced_[k].begin(), produced_[k].end());
    produced_[k].clear();
  }
}

void SdrReceiver::Gap(std::uint64_t lost, const char* cause, std::int64_t atWallMicros) {
  const double seconds = static_cast<double>(lost) / (rate_ * (1 + options_.ppm * 1e-6));
  SkipAll(lost);
  if (Counted()) {
    Queue("SDR '" + name_ + "': a gap of " + Seconds(seconds) + " at " + platform::UtcMillisText(atWallMicros) +
          " (" + cause + "), filled with silence");
  }
}

void SdrReceiver::Run() {
  for (;;) {
    {
      std::lock_guard lock(mutex_);
      if (stop_) return;
    }
    if (device_ == nullptr) {
      WhileAway();
    } else {
      Read();
    }
  }
}

void SdrReceiver::Read() {
  void* buffers[1] = {shorts_ ? static_cast<void*>(shorts16_.data()) : static_cast<void*>(floats_.data())};
  int flags = 0;
  long long timeNs = 0;
  int got = 0;
  try {
    got = device_->readStream(stream_, buffers, mtu_, flags, timeNs, kReadTimeout);
  } catch (const std::exception&) {
    got = SOAPY_SDR_STREAM_ERROR;
  }
  const auto now = Steady::now();
  if (got == SOAPY_SDR_TIMEOUT || got == SOAPY_SDR_OVERFLOW) {
    if (suspect_ == nullptr || got == SOAPY_SDR_OVERFLOW) {
      suspect_ = got == SOAPY_SDR_OVERFLOW ? "overflow" : "no samples in time";
    }
    if (got == SOAPY_SDR_OVERFLOW || SecondsBetween(lastData_, now) * 1e6 < static_cast<double>(options_.stallIsLoss)) {
      return;
    }
  }
  if (got <= 0 && got != 0) {
    // Gone: an error, or nothing for longer than a stall.
    Disconnect();
    away_ = true;
    awaySince_ = silentTo_ = lastData_;
    nextTry_ = now;
    const bool counted = Counted();
    const auto silentMicros = std::chrono::duration_cast<std::chrono::microseconds>(now - lastData_).count();
    if (counted) {
      Queue("SDR '" + name_ + "' went away at " + platform::UtcMillisText(platform::WallClockNow() - silentMicros) +
            "; the board hears silence until it comes back");
    }
    return;
  }
  if (got == 0) return;
  const auto n = static_cast<std::uint64_t>(got);
  if ((flags & SOAPY_SDR_HAS_TIME) != 0) {
    if (haveTime_) {
      const long long late = timeNs - expectNs_;
      const auto lost = static_cast<long long>(std::llround(static_cast<double>(late) * 1e-9 * rate_));
      if (lost > 0) {
        Gap(static_cast<std::uint64_t>(lost), suspect_ != nullptr ? suspect_ : "samples dropped",
            platform::WallClockNow() - late / 1000);
      }
    }
    haveTime_ = true;
    expectNs_ = timeNs + SoapySDR::ticksToTimeNs(got, rate_);
  } else if (suspect_ != nullptr) {
    // No time stamps: the count of samples against the host's clock since the last origin.
    const double due = SecondsBetween(baseWall_, now) * rate_ * (1 + options_.ppm * 1e-6);
    const double lost = due - static_cast<double>(sinceBase_ + n);
    if (lost > kSmallestGap * rate_) {
      Gap(static_cast<std::uint64_t>(std::llround(lost)), suspect_,
          platform::WallClockNow() - static_cast<std::int64_t>(lost / rate_ * 1e6));
    }
    baseWall_ = now;
    sinceBase_ = 0;
  }
  suspect_ = nullptr;
  lastData_ = now;
  if (SecondsBetween(baseWall_, now) > kRebase) {
    baseWall_ = now;
    sinceBase_ = 0;
  }
  sinceBase_ += n;
  for (std::size_t k = 0; k < frontEnds_.size(); ++k) {
    if (shorts_) {
      frontEnds_[k]->Process(shorts16_.data(), n, fullScale_, produced_[k]);
    } else {
      frontEnds_[k]->Process(reinterpret_cast<const Iq*>(floats_.data()), n, produced_[k]);
    }
  }
  Deliver();
}

void SdrReceiver::WhileAway() {
  const auto now = Steady::now();
  const bool counted = Counted();
  // Silence paced by the clock, so that the board's time goes on.
  if (!frontEnds_.empty() && counted) {
    const double seconds = SecondsBetween(silentTo_, now);
    SkipAll(static_cast<std::uint64_t>(seconds * frontEnds_.front()->inputRate()));
    Deliver();
  }
  silentTo_ = now;
  if (now >= nextTry_) {
    nextTry_ = now + std::chrono::microseconds(options_.reopenInterval);
    std::string why;
    auto oldFrontEnds = std::move(frontEnds_);
    frontEnds_.clear();
    if (Connect(why)) {
      if (counted) {
        Queue("SDR '" + name_ + "' is back at " + platform::UtcMillisText(platform::WallClockNow()) + " after " +
              Seconds(SecondsBetween(awaySince_, now)) + " of silence");
      }
      return;
    }
    frontEnds_ = std::move(oldFrontEnds);
    if (frontEnds_.empty()) {
      for (std::size_t k = 0; k < rfs_.size(); ++k)
        frontEnds_.push_back(std::make_unique<SdrFrontEnd>(kDefaultRate, 0));
    }
  }
  std::unique_lock lock(mutex_);
  room_.wait_for(lock, std::chrono::milliseconds(100), [&] { return stop_; });
}

}  // namespace sdr
