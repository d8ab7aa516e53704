#pragma once
// A station of several channels from one receiver: the [sdr] section names the device (its
// SoapySDR arguments, rate, gain, ppm, antenna) and each [channel NAME] section one band of it
// (rf=, the USB dial) with the [capture] keys that make sense per channel (centre, span,
// display_gain, interval, input_gain, grab_minutes, grab_columns); every other setting is the
// station's, from [capture] and the command line. Each channel writes under <output>/NAME/.

#include <string>
#include <utility>
#include <vector>

#include "capture_config.h"

namespace station {

struct ChannelConfig {
  std::string name;
  double rf = 0;          // [Hz] the dial: the carrier is at rf + centre
  CaptureConfig capture;  // the station's, with the channel's own keys; output = <output>/NAME
  double CarrierHz() const { return rf + capture.centre; }
};

struct ChannelsConfig {
  // The receiver's options as a signal=sdr board takes them: the device's arguments, then
  // rate, gain, ppm, antenna, channel when given.
  std::vector<std::pair<std::string, std::string>> receiverOptions;
  std::vector<ChannelConfig> channels;  // in the file's order
  bool Any() const { return !channels.empty(); }
};

// Reads [sdr] and every [channel NAME] of `ini` on top of `base` (the station's settings).
// The one line that refuses them (a bad key or value, a name twice, [channel] without [sdr]
// device= or [sdr] without a channel), empty when all is well; no channel sections at all is
// no error (a one-channel station).
std::string ReadChannels(const std::string& ini, const CaptureConfig& base, ChannelsConfig& out);

// "WWV10 10000.000 kHz": a channel as the title strip and the reports name it.
std::string ChannelTitle(const ChannelConfig& channel);

}  // namespace station
