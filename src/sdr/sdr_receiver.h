#pragma once
// A software-defined receiver through SoapySDR as the board's input: an upper-sideband
// receiver with its dial at `rf`, whose band rf .. rf + 4000 Hz becomes the board's 0..4000 Hz
// at 8000 samples/s. The device is tuned off the band (its DC spike and its image fall outside)
// and the band is shifted in software. A thread reads the stream and runs the front end; the
// board takes the samples as they come, so its time is the stream's: the device's time stamps
// where the driver gives them, else the count of samples. Overflows, stalls and the time a
// device is away become silence of their length, each reported once; a device that goes away
// is opened again every few seconds.

#include <SoapySDR/Types.hpp>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "clock.h"

namespace SoapySDR {
class Device;
class Stream;
}  // namespace SoapySDR

namespace sdr {

class SdrFrontEnd;

constexpr double kMinRate = 48e3;   // [samples/s] the rates the front end takes
constexpr double kMaxRate = 10e6;
constexpr double kDefaultRate = 2.4e6;
constexpr double kMaxPpm = 10000;

struct ReceiverOptions {
  double rf = 0;       // [Hz] the dial: the band's lower edge
  double rate = 0;     // [samples/s] 0: 2.4 MS/s, or the device's nearest below
  bool agc = false;
  std::optional<double> gain;                          // [dB] overall
  std::vector<std::pair<std::string, double>> gains;   // [dB] by element name
  double ppm = 0;       // how much faster the device's clock runs than it says
  std::string antenna;  // empty: the device's default
  std::size_t channel = 0;           // the device's RX channel, 0-based
  SoapySDR::Kwargs deviceArgs;       // handed to SoapySDR as they are
  bool waitForDevice = false;        // a device not there now is silence until it comes
  platform::Micros reopenInterval = 3'000'000;  // [µs] between tries while it is away
  platform::Micros stallIsLoss = 3'000'000;     // [µs] of timeouts after which it counts as away
  // Several bands from the one stream: each dial its own front end and its own board samples
  // (channel k of Begin/Take/Waiting). Empty: the one band at rf.
  std::vector<double> channelRfs;
  // The channels' names, as a band that does not fit at the rate the device runs at is told.
  std::vector<std::string> channelNames;
  // Sees, on the reader thread, every block all channels produced: `silence` board samples
  // that never came (a gap, a device away) and then n real samples of each channel. The
  // station's Digital RF days are made from it.
  std::function<void(std::size_t silence, const std::vector<const double*>& channels, std::size_t n)>
      blockTap;
};

// Where to tune a device running at `rate` so that the bands rf .. rf + 4000 Hz of every dial
// fit well inside its span and none of them on its DC spike: the centre, and the indices of
// the dials that do not fit there (empty when all do).
struct Tuning {
  double centre = 0;                // [Hz]
  std::vector<std::size_t> outside;  // into rfs
};
Tuning ChooseTuning(const std::vector<double>& rfs, double rate);

// "driver=rtlsdr,serial=1" (or "the first SDR found"), as reports name the device.
std::string DeviceText(const SoapySDR::Kwargs& args);

using Report = std::function<void(const std::string& line)>;

class SdrReceiver {
 public:
  // Opens and sets up the device; nullptr with one line in `error` naming the device and the
  // reason (not there, a rate, frequency, gain or antenna it refuses). With waitForDevice a
  // device that is not there is not an error.
  static std::unique_ptr<SdrReceiver> Open(const ReceiverOptions& options, Report report,
                                           std::string& error);
  ~SdrReceiver();
  SdrReceiver(const SdrReceiver&) = delete;
  SdrReceiver& operator=(const SdrReceiver&) = delete;

  // From now on the channel's samples and their gaps count; what came before is dropped.
  void Begin(std::size_t channel = 0);
  // Moves the channel's board samples that have come to `out` and gives the reports since the
  // last call.
  void Take(std::vector<double>& out, std::size_t channel = 0);
  // How many of the channel's board samples are waiting.
  std::size_t Waiting(std::size_t channel = 0);
  std::size_t channels() const { return rfs_.size(); }

  const std::string& name() const { return name_; }
  double deviceRate() const;   // [samples/s] nominal, as the device was set
  double deviceCentre() const; // [Hz] as the device was tuned

 private:
  explicit SdrReceiver(const ReceiverOptions& options, Report report);
  bool Connect(std::string& error);  // opens, sets up and starts the stream
  void Disconnect();
  void Run();
  void Read();
  void Gap(std::uint64_t lost, const char* cause, std::int64_t atWallMicros);
  void Deliver();
  void SkipAll(std::uint64_t n);
  bool Counted();
  void Queue(std::string line);
  void WhileAway();

  ReceiverOptions options_;
  Report report_;
  std::string name_;

  // The reader thread's own.
  SoapySDR::Device* device_ = nullptr;
  SoapySDR::Stream* stream_ = nullptr;
  bool shorts_ = false;   // CS16 rather than CF32
  double fullScale_ = 1;
  double rate_ = 0;       // [samples/s] nominal
  double centre_ = 0;     // [Hz] as tuned
  std::size_t mtu_ = 0;
  std::vector<double> rfs_;  // every channel's dial
  std::vector<std::unique_ptr<SdrFrontEnd>> frontEnds_;  // one a channel
  std::vector<float> floats_;
  std::vector<std::int16_t> shorts16_;
  std::vector<std::vector<double>> produced_;  // one a channel
  std::size_t silence_ = 0;  // of produced_'s samples, how many at its start stand for a gap
  bool haveTime_ = false;
  long long expectNs_ = 0;      // [ns, device time] of the next sample
  const char* suspect_ = nullptr;  // an overflow or a timeout since the last samples
  std::chrono::steady_clock::time_point baseWall_;
  std::uint64_t sinceBase_ = 0;  // samples since baseWall_
  std::chrono::steady_clock::time_point lastData_;
  std::chrono::steady_clock::time_point awaySince_, silentTo_, nextTry_;
  bool away_ = false;

  std::mutex mutex_;  // guards what follows
  std::condition_variable room_;
  std::vector<std::vector<double>> fifos_;  // one a channel
  std::vector<std::string> reports_;
  std::vector<char> begun_;  // a channel's samples count
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace sdr
