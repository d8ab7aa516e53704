/*
 * Turns what SoapySDR's enumeration reports into pairs of label and selecting arguments, and lays
 * such pairs out as text. ListSdrDevices reduces each device's keys to those that pick it and
 * joins them with commas; FormatSdrDeviceList works only on the list it is given, so the two share
 * no state.
 */
#include "sdr_devices.h"

#include <SoapySDR/Device.hpp>

#include <exception>

namespace sdr {

std::vector<SdrDevice> ListSdrDevices() {
  std::vector<SdrDevice> devices;
  SoapySDR::KwargsList found;
  try {
    found = SoapySDR::Device::enumerate();
  } catch (const std::exception&) {
    // A failed enumeration looks to the caller like one that found nothing.
    return devices;
  }
  for (const auto& args : found) {
    SdrDevice device;
    const auto label = args.find("label");
    const auto driver = args.find("driver");
    device.label = label != args.end() ? label->second
                   : driver != args.end() ? driver->second
                                          : std::string("SDR");
    // driver and serial select a device; without a serial, what the driver gave.
    SoapySDR::Kwargs select;
    if (driver != args.end()) select["driver"] = driver->second;
    if (const auto serial = args.find("serial"); serial != args.end()) {
      select["serial"] = serial->second;
    } else {
      for (const auto& [key, value] : args) {
        // A value with a comma could not be given in a port's options.
        if (key != "label" && value.find(',') == std::string::npos) select[key] = value;
      }
    }
    std::string text;
    // The driver goes first, then the rest in the map's key order, without a leading comma when
    // there is no driver.
    if (const auto d = select.find("driver"); d != select.end()) text = "driver=" + d->second;
    for (const auto& [key, value] : select) {
      if (key != "driver") text += (text.empty() ? "" : ",") + key + "=" + value;
    }
    device.arguments = text;
    devices.push_back(device);
  }
  return devices;
}

std::string FormatSdrDeviceList(const std::vector<SdrDevice>& devices) {
  std::string text = "SDRs (sim:signal=sdr,rf=HZ,ARGUMENTS):\n";
  if (devices.empty()) text += "  none found\n";
  for (const auto& device : devices) text += "  " + device.arguments + "    " + device.label + "\n";
  return text;
}

}  // namespace sdr
