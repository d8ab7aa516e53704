#pragma once
// The station's instrument: instrument::Receiver, the same object the window runs, here
// without a window. Its settings come from a tirnak.ini that capture writes for it. A port
// that went away the receiver opens again by itself; then the board is booted (when boot
// mode is set) and tuned. A port that never opened is tried by a new Receiver, which takes
// over the live picture.

#include <memory>
#include <optional>
#include <string>

#include "capture_config.h"
#include "device_factory.h"
#include "instrument_port.h"
#include "receiver.h"

namespace cli {

class ReceiverInstrument final : public station::Instrument {
 public:
  // appDir: where the tirnak.ini for the receiver and tirnak.cld are (ending in "/");
  // messages: where the receiver's error boxes go (one line each), may be null.
  ReceiverInstrument(platform::DeviceFactory& devices, std::string appDir,
                     const station::CaptureConfig& config, std::string program,
                     std::function<void(const std::string&)> messages);
  ~ReceiverInstrument() override;

  bool Start() override;
  std::optional<station::TickReport> Tick() override;
  const analysis::Dopplergram& Dopplergram() const override;
  bool TakePortLost() override;
  bool Reopen() override;
  station::FileError StartLog(const std::string& path) override;
  station::FileError StopLog() override;
  bool Logging() const override;
  station::FileError TakeLogError() override;
  void Shutdown() override;
  void WaitForEvent(platform::Micros timeout) override;
  platform::Clock& Clock() override { return devices_.clock(); }

  instrument::Receiver& receiver() { return *receiver_; }

 private:
  class Ui;
  // A new receiver started on the port; whether the port opened.
  bool StartReceiver();
  // A port that never opened: a new receiver tries it, keeping the live picture.
  bool Restart();
  // Steps the receiver's tuning to the configured one, as the spin arrows do.
  void Tune();

  platform::DeviceFactory& devices_;
  std::string appDir_;
  station::CaptureConfig config_;
  std::string program_;
  std::unique_ptr<Ui> ui_;
  std::unique_ptr<instrument::Receiver> receiver_;
  std::optional<station::TickReport> tick_;  // what the last Tick measured
  bool lostTold_ = false;                    // the station knows the port is lost
};

}  // namespace cli
