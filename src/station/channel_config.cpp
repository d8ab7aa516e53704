/*
 * Turns the channel sections of an ini file and its receiver section into one settings record per
 * channel and a list of receiver options. The file is first read whole into sections; ReadChannels
 * then checks the channels, and only after them the receiver, so a bad channel is told first. The
 * first fault found ends the work with its line, and what was gathered until then stays in the
 * result, so a caller must look at the returned text before using it.
 */
#include "channel_config.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <optional>
#include <sstream>

namespace station {
namespace {

constexpr char kChannelPrefix[] = "channel";

// A text of blanks alone has to return early: substr from npos would throw.
std::string Trim(const std::string& s) {
  const auto begin = s.find_first_not_of(" \t\r");
  if (begin == std::string::npos) return {};
  const auto end = s.find_last_not_of(" \t\r");
  return s.substr(begin, end - begin + 1);
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  return ::strcasecmp(a.c_str(), b.c_str()) == 0;
}

// Entries keep the file's order and any repeated key, so in a channel the later of two equal keys
// wins.
struct Section {
  std::string name;
  std::vector<std::pair<std::string, std::string>> entries;
};

// The file's sections with their key=value lines, read as the settings file is everywhere
// (names trimmed, ';' lines are comments).
std::vector<Section> Sections(const std::string& ini) {
  std::vector<Section> sections;
  std::ifstream in(ini);
  std::string line;
  while (std::getline(in, line)) {
    const std::string t = Trim(line);
    if (t.size() >= 2 && t.front() == '[') {
      // Text after the bracket is ignored. A line with '[' but no ']' is no header and goes on to
      // be read as key=value.
      const auto close = t.find(']');
      if (close != std::string::npos) {
        sections.push_back({Trim(t.substr(1, close - 1)), {}});
        continue;
      }
    }
    if (t.empty() || t.front() == ';' || sections.empty()) continue;
    // The first '=' splits, so "device=driver=rtlsdr,serial=1" gives the key "device" and the
    // value "driver=rtlsdr,serial=1".
    const auto eq = t.find('=');
    if (eq == std::string::npos) continue;
    sections.back().entries.emplace_back(Trim(t.substr(0, eq)), Trim(t.substr(eq + 1)));
  }
  return sections;
}

// The NAME of a "[channel NAME]" section, nullopt for another section.
std::optional<std::string> ChannelName(const std::string& section) {
  // sizeof counts the closing zero as well, hence 8 - 1 = 7 characters to compare.
  const std::size_t n = sizeof kChannelPrefix - 1;
  if (section.size() < n || !EqualNoCase(section.substr(0, n), kChannelPrefix)) return std::nullopt;
  // "channels" is another section, but a bare "channel" yields an empty name, which GoodName then
  // refuses instead of the section being passed over.
  if (section.size() > n && section[n] != ' ' && section[n] != '\t') return std::nullopt;
  return Trim(section.substr(n));
}

// A channel's name becomes a directory: letters, digits, '-', '_' and '.' (not first).
bool GoodName(const std::string& name) {
  // Without a leading '.' the names "." and ".." are out, and as '/' is not allowed either, the
  // name stays one directory below the output.
  if (name.empty() || name.size() > 64 || name.front() == '.') return false;
  return std::all_of(name.begin(), name.end(), [](unsigned char c) {
    return std::isalnum(c) || c == '-' || c == '_' || c == '.';
  });
}

// The whole text must be the number: "9999000Hz" is refused because ptr stops before the end.
// from_chars also reads "inf" and "nan", which isfinite turns away. The value may have been
// changed even when the result is false.
bool ParseHz(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && std::isfinite(value);
}

// The [capture] keys a channel may set for itself.
bool ChannelKey(const std::string& key) {
  for (const char* k : {"centre", "span", "display_gain", "interval", "input_gain",
                        "grab_minutes", "grab_columns"})
    if (EqualNoCase(key, k)) return true;
  return false;
}

}  // namespace

// With rf 9999000 and centre 1000 the carrier is 10000000 Hz, written as 10000.000 kHz. The name
// is joined outside the fixed buffer, so its length does not matter there.
std::string ChannelTitle(const ChannelConfig& channel) {
  char text[64];
  std::snprintf(text, sizeof text, " %.3f kHz", channel.CarrierHz() / 1e3);
  return channel.name + text;
}

std::string ReadChannels(const std::string& ini, const CaptureConfig& base, ChannelsConfig& out) {
  out = {};
  if (ini.empty()) return {};
  const std::vector<Section> sections = Sections(ini);
  const Section* sdr = nullptr;
  for (const Section& s : sections) {
    if (EqualNoCase(s.name, "sdr")) {
      // The first such section counts. The pointer stays good because the vector is not changed
      // after it is read.
      if (sdr == nullptr) sdr = &s;
      continue;
    }
    const auto name = ChannelName(s.name);
    if (!name) continue;
    const std::string where = ini + ": [" + s.name + "]";
    if (!GoodName(*name))
      return where + ": a channel needs a name of letters, digits, '-', '_' or '.' ([channel WWV10])";
    // Compared without case, since "WWV10" and "wwv10" would share one directory on a file system
    // that ignores case.
    for (const ChannelConfig& c : out.channels)
      if (EqualNoCase(c.name, *name)) return where + ": the channel " + *name + " is named twice";
    ChannelConfig channel;
    channel.name = *name;
    // The channel starts as a copy of the station's settings, so a key its section leaves out
    // keeps the station's value and a key it gives replaces it.
    channel.capture = base;
    bool haveRf = false;
    for (const auto& [key, value] : s.entries) {
      if (EqualNoCase(key, "rf")) {
        if (!ParseHz(value, channel.rf) || channel.rf < 0)
          return where + " rf=" + value + ": takes the dial frequency in Hz (rf=9999000)";
        haveRf = true;
      } else if (!ChannelKey(key)) {
        return where + " " + key + "=" + value +
               ": not a channel's key (rf, centre, span, display_gain, interval, input_gain, "
               "grab_minutes, grab_columns)";
      } else if (const std::string why = ApplyCaptureKey(key, value, channel.capture); !why.empty()) {
        return where + " " + key + "=" + value + ": " + why;
      }
    }
    if (!haveRf) return where + ": rf= is missing (the dial frequency in Hz)";
    channel.capture.output = base.output + "/" + channel.name;
    // What the station's lines call the port: the channel (its board is the receiver's).
    channel.capture.port = channel.name;
    // Has to follow the loop over the keys: the title is computed from rf and centre, which may
    // come in either order.
    channel.capture.titleNote = ChannelTitle(channel);
    out.channels.push_back(std::move(channel));
  }
  // Both would name the station's receiver: refused rather than one silently left unused.
  if (!out.channels.empty() && !base.portGiven.empty())
    return base.portGiven + " and [channel " + out.channels.front().name +
           "] cannot go together: the channels hear the [sdr] receiver (leave out the port, or "
           "the channel sections)";
  // A file with neither kind of section is a one-channel station; channels without a receiver are
  // refused.
  if (sdr == nullptr) {
    if (out.channels.empty()) return {};
    return ini + ": [channel " + out.channels.front().name +
           "] needs the receiver: an [sdr] section with device=";
  }
  if (out.channels.empty()) return ini + ": [sdr] names a receiver but no [channel NAME] section uses it";
  bool haveDevice = false;
  for (const auto& [key, value] : sdr->entries) {
    if (EqualNoCase(key, "device")) {
      haveDevice = true;
      // SoapySDR's own form: key=value pairs separated by commas.
      std::istringstream items(value);
      std::string item;
      while (std::getline(items, item, ',')) {
        item = Trim(item);
        if (item.empty()) continue;
        // Empty items, as in "a=1,,b=2", have been skipped by now. An item needs a key before its
        // '=', so "=x" is refused, while "x=" passes with an empty value.
        const auto eq = item.find('=');
        if (eq == std::string::npos || eq == 0)
          return ini + ": [sdr] device=" + value + ": takes SoapySDR arguments (driver=rtlsdr,serial=...)";
        out.receiverOptions.emplace_back(Trim(item.substr(0, eq)), Trim(item.substr(eq + 1)));
      }
    } else if (EqualNoCase(key, "rate") || EqualNoCase(key, "gain") || EqualNoCase(key, "ppm") ||
               EqualNoCase(key, "antenna") || EqualNoCase(key, "channel")) {
      // Keys are matched without case but handed on in lower case, so the receiver sees one
      // spelling. The value goes on as written, with no check of its range here.
      std::string lower = key;
      for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      out.receiverOptions.emplace_back(lower, value);
    } else {
      return ini + ": [sdr] " + key + "=" + value +
             ": not a key of [sdr] (device, rate, gain, ppm, antenna, channel)";
    }
  }
  if (!haveDevice) return ini + ": [sdr] device= is missing (SoapySDR arguments: driver=rtlsdr,...)";
  return {};
}

}  // namespace station
