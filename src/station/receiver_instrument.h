#pragma once
// The station's instrument: instrument::Receiver, the same object the window runs, here
// without a window and with its settings given by value. A port that went away or never
// opened the station asks for again; the receiver then opens it, boots the board (when boot
// mode is set) and sends it the tuning.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "capture_config.h"
#include "device_factory.h"
#include "instrument_port.h"
#include "receiver.h"

namespace station {

// The receiver's settings for a station's: the port's device (already resolved from COMn),
// boot mode, gain, the load file and the tuning.
instrument::ReceiverSettings ReceiverSettingsOf(const CaptureConfig& config,
                                                const std::string& device,
                                                const std::string& loadFile);

class ReceiverInstrument final : public Instrument {
 public:
  // messages: where what the receiver reports goes (one line each), may be empty.
  ReceiverInstrument(platform::DeviceFactory& devices, instrument::ReceiverSettings settings,
                     std::string program, std::function<void(const std::string&)> messages);
  ~ReceiverInstrument() override;

  bool Start() override;
  std::optional<TickReport> Tick() override;
  const analysis::Dopplergram& Dopplergram() const override;
  bool TakePortLost() override;
  bool Reopen() override;
  FileError StartLog(const std::string& path) override;
  FileError StopLog() override;
  bool Logging() const override;
  FileError TakeLogError() override;
  void Shutdown() override;
  void WaitForEvent(platform::Micros timeout) override;
  platform::Clock& Clock() override { return devices_.clock(); }

  const instrument::Receiver& receiver() const { return *receiver_; }

 private:
  class Ui;

  platform::DeviceFactory& devices_;
  std::unique_ptr<Ui> ui_;
  std::unique_ptr<instrument::Receiver> receiver_;
  std::optional<TickReport> tick_;  // what the last Tick measured
  bool lostTold_ = false;                    // the station knows the port is lost
};

}  // namespace station
