/*
 * Turns a port name into a device string and the string into an open device. The name is looked up
 * in the environment, then in the settings file, then in a numbered default. The form of the
 * string then picks a serial path or the simulated board. Failures come back as a null pointer
 * with a text, to which the port name is added on the way out.
 */
#include "device_factory.h"

#include <cstdlib>
#include <exception>

#include "port_names.h"
#include "posix_serial_device.h"
#include "private_profile.h"
#include "program_files.h"

namespace platform {
namespace {

constexpr int kProfileBufferSize = 4096;
constexpr char kSimulatedBoard[] = "sim";

std::string IniPath(const std::string& appDir) {
  if (appDir.empty()) return kSettingsFileName;
  return appDir.back() == '/' ? appDir + kSettingsFileName : appDir + "/" + kSettingsFileName;
}

}  // namespace

std::optional<std::string> ResolvePort(const std::string& portName, const std::string& appDir) {
  const int n = PortNumber(portName);
  if (n == 0) return std::nullopt;
  // The key is rebuilt from the number, so the environment and the file are asked for one
  // spelling, however the caller wrote the name.
  const std::string key = ComPortName(n);

  std::string device;
  // A variable that is set, even to nothing, wins over the file.
  if (const char* env = std::getenv(("QUENMARK_" + key).c_str())) {
    device = env;
  } else {
    // The default counts from zero: port 3 gives /dev/ttyS2.
    device = GetPrivateProfileString("ports", key, "/dev/ttyS" + std::to_string(n - 1),
                                     kProfileBufferSize, IniPath(appDir));
  }
  if (device.empty()) return std::nullopt;
  return device;
}

std::unique_ptr<SerialDevice> DeviceFactory::Open(const std::string& device, std::string& error) {
  try {
    if (!device.empty() && device.front() == '/')
      return serialPath_ ? serialPath_(device, clock_, error)
                         : PosixSerialDevice::Open(device, error, &clock_);

    const std::string prefix = std::string(kSimulatedBoard) + ":";
    // rfind from position 0 matches only at the start, so "sim:x" passes and "simx" goes on to the
    // error below.
    if (device == kSimulatedBoard || device.rfind(prefix, 0) == 0) {
      if (!simulatedBoard_) {
        error = "the simulated board is not available";
        return nullptr;
      }
      // "sim" and "sim:" both give empty options; "sim:x" gives "x".
      const std::string options =
          device.size() > prefix.size() ? device.substr(prefix.size()) : std::string();
      std::string why;
      auto board = simulatedBoard_(options, clock_, why);
      // An opener that fails without a reason still leaves the caller a text.
      if (!board) error = why.empty() ? "the simulated board could not be opened" : why;
      return board;
    }
    if (device == "io") {
      error = "direct port I/O (\"io\") is only available to the console loader";
      return nullptr;
    }
    error = "\"" + device + "\" is not a device: give a path such as /dev/ttyUSB0, or sim";
    return nullptr;
  } catch (const std::exception& e) {
    error = std::string("cannot open ") + device + ": " + e.what();
  } catch (...) {
    error = "cannot open " + device;
  }
  return nullptr;
}

std::unique_ptr<SerialDevice> DeviceFactory::OpenPort(const std::string& portName,
                                                      const std::string& appDir,
                                                      std::string& error,
                                                      std::string* resolved) {
  std::optional<std::string> device;
  try {
    device = ResolvePort(portName, appDir);
  } catch (const std::exception& e) {
    // The lookup runs before Open and outside its try block, so its exceptions are turned into
    // text here.
    error = portName + ": " + e.what();
    return nullptr;
  }
  // Set before opening, so the caller can name the device even when it fails to open.
  if (resolved && device) *resolved = *device;
  return OpenMapped(portName, device, error);
}

std::unique_ptr<SerialDevice> DeviceFactory::OpenMapped(const std::string& portName,
                                                        const std::optional<std::string>& device,
                                                        std::string& error) {
  if (!device || device->empty()) {
    // Asking for the number again tells a bad name from a good one mapped to nothing.
    error = PortNumber(portName) == 0 ? "\"" + portName + "\" is not a port name (COM1 to COM4)"
                                      : portName + " is mapped to no device";
    return nullptr;
  }
  auto opened = Open(*device, error);
  if (!opened) error = portName + " (" + *device + "): " + error;
  return opened;
}

}  // namespace platform
