#pragma once
// Port names and the devices behind them. Both programs keep the names COM1..COM4:
//   by default COMn is /dev/ttyS<n-1>;
//   a [ports] section of tirnak.ini in the program's directory (keys COM1..COM4) maps a name
//   elsewhere;
//   the environment variable QUENMARK_COM1..QUENMARK_COM4 wins over both.
// A device that starts with "/" is a path (termios); "sim" or "sim:OPTIONS" is the built-in
// simulated board; "io" is direct port I/O (the console loader only).

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "clock.h"
#include "serial_device.h"

namespace platform {

// The device string a port name maps to; nullopt for a name that is not COM1..COM4
// (case-insensitive) or that maps to an empty device.
std::optional<std::string> ResolvePort(const std::string& portName, const std::string& appDir);

// Opens the simulated board with its options (the text after "sim:", maybe empty).
// Returns nullptr and fills `error` when the options are bad.
using SimulatedBoardOpener = std::function<std::unique_ptr<SerialDevice>(
    const std::string& options, Clock& clock, std::string& error)>;

// Opens a serial device by its path; without one, termios (PosixSerialDevice) does. Tests
// give their own, so that no test can reach a real port by a mistake.
using SerialPathOpener = std::function<std::unique_ptr<SerialDevice>(
    const std::string& path, Clock& clock, std::string& error)>;

class DeviceFactory {
 public:
  explicit DeviceFactory(Clock& clock, SimulatedBoardOpener simulatedBoard = {},
                         SerialPathOpener serialPath = {})
      : clock_(clock),
        simulatedBoard_(std::move(simulatedBoard)),
        serialPath_(std::move(serialPath)) {}

  // Opens a device string. nullptr with a message in `error` on any failure; never throws.
  std::unique_ptr<SerialDevice> Open(const std::string& device, std::string& error);
  // ResolvePort, then Open. The device string the name mapped to goes to `device` when
  // given (empty when nothing maps it).
  std::unique_ptr<SerialDevice> OpenPort(const std::string& portName, const std::string& appDir,
                                         std::string& error, std::string* device = nullptr);
  // Opens what portName was mapped to (nullopt: nothing), with OpenPort's texts.
  std::unique_ptr<SerialDevice> OpenMapped(const std::string& portName,
                                           const std::optional<std::string>& device,
                                           std::string& error);
  Clock& clock() const { return clock_; }

 private:
  Clock& clock_;
  SimulatedBoardOpener simulatedBoard_;
  SerialPathOpener serialPath_;
};

}  // namespace platform
