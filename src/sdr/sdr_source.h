#pragma once
// A receiver through SoapySDR as the board's signal source (signal=sdr), and the options that
// set it up: the board's keys rf, rate, gain, ppm, antenna, channel; every other key=value is
// handed to SoapySDR as a device argument (driver=rtlsdr, serial=..., a driver's own keys).

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "sdr_receiver.h"
#include "signal_source.h"

namespace sdr {

// The keys this source takes itself; the rest go to the device.
bool IsReceiverKey(const std::string& key);

// Reads the items after signal=sdr; false with a line in `error` for a bad value or a
// missing rf.
bool ParseReceiverOptions(const std::vector<std::pair<std::string, std::string>>& items,
                          ReceiverOptions& options, std::string& error);

class SdrSource final : public board::SignalSource {
 public:
  static std::unique_ptr<SdrSource> Open(const ReceiverOptions& options, Report report,
                                         std::string& error);
  // One channel of a receiver that several boards share (one board a channel).
  static std::unique_ptr<SdrSource> OnChannel(std::shared_ptr<SdrReceiver> receiver,
                                              std::size_t channel);

  bool Live() const override { return true; }
  void Begin(platform::Micros t) override;
  std::optional<std::size_t> Ready(platform::Micros t) override;
  void Read(double* out, std::size_t n) override;

  SdrReceiver& receiver() { return *receiver_; }

 private:
  SdrSource(std::shared_ptr<SdrReceiver> receiver, std::size_t channel)
      : receiver_(std::move(receiver)), channel_(channel) {}
  std::shared_ptr<SdrReceiver> receiver_;
  std::size_t channel_ = 0;
  std::vector<double> fifo_;
  std::size_t fifoStart_ = 0;
};

}  // namespace sdr
