#pragma once
// The receivers SoapySDR finds, as `evmsim --list-devices` and Setup show them: a label and
// the device arguments that select each.

#include <string>
#include <vector>

namespace sdr {

struct SdrDevice {
  std::string label;      // the driver's name for it, e.g. "Generic RTL2832U OEM :: 00000001"
  std::string arguments;  // "driver=rtlsdr,serial=00000001": what sim:signal=sdr,... takes
};

// Asks every device module SoapySDR has for its devices (a module may look on the network).
std::vector<SdrDevice> ListSdrDevices();

// The list as `evmsim --list-devices` prints it: a header line, then one device a line.
std::string FormatSdrDeviceList(const std::vector<SdrDevice>& devices);

}  // namespace sdr
