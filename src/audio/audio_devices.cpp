/*
 * Lays out a list of audio inputs as a text table and picks one input from what the user typed.
 * The form of the typed text settles the branch: empty text goes by the default number, digits by
 * device number, anything else by a name search. Each branch ends in a copy of one device or in an
 * error that lists the candidates. No state is kept between calls.
 */
#include "audio_devices.h"

#include <algorithm>
#include <cctype>
#include <cstdio>

namespace board {

namespace {

std::string Lower(std::string text) {
  // The lambda takes unsigned char because std::tolower is undefined for negative values, which
  // bytes beyond ASCII can be in a plain char.
  std::transform(text.begin(), text.end(), text.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return text;
}

// Ten or more digits do not count as a number, so such text goes to the name search.
bool IsNumber(const std::string& text) {
  return !text.empty() && text.size() <= 9 &&
         std::all_of(text.begin(), text.end(), [](unsigned char c) { return std::isdigit(c); });
}

std::string Quoted(const AudioDevice& d) {
  return std::to_string(d.number) + " '" + d.name + "'";
}

std::string Choices(const std::vector<AudioDevice>& devices) {
  if (devices.empty()) return "no input devices";
  std::string text;
  for (const auto& d : devices) text += (text.empty() ? "" : ", ") + Quoted(d);
  return text;
}

}  // namespace

std::string FormatDeviceList(const std::vector<AudioDevice>& inputs) {
  if (inputs.empty()) return "no audio input devices\n";
  std::string text = "  #  name                                      host API  channels  rate\n";
  for (const auto& d : inputs) {
    char line[256];
    std::snprintf(line, sizeof line, "%3d  %-40s  %-8s  %8d  %.0f\n", d.number, d.name.c_str(),
                  d.hostApi.c_str(), d.inputChannels, d.defaultRate);
    text += line;
  }
  return text;
}

std::optional<AudioDevice> ChooseAudioDevice(const std::vector<AudioDevice>& inputs,
                                             std::optional<int> defaultNumber,
                                             const std::string& spec, std::string& error) {
  if (spec.empty()) {
    for (const auto& d : inputs) {
      // A default number that is not among the inputs ends in the same error as no default at all.
      if (defaultNumber && d.number == *defaultNumber) return d;
    }
    error = "there is no default audio input (" + Choices(inputs) + ")";
    return std::nullopt;
  }
  if (IsNumber(spec)) {
    for (const auto& d : inputs) {
      // Compared as text, so no conversion can overflow, but "07" does not find device 7.
      if (std::to_string(d.number) == spec) return d;
    }
    error = "no audio input numbered " + spec + " (" + Choices(inputs) + ")";
    return std::nullopt;
  }
  const std::string wanted = Lower(spec);
  std::vector<AudioDevice> whole, parts;
  for (const auto& d : inputs) {
    const std::string name = Lower(d.name);
    if (name == wanted) whole.push_back(d);
    if (name.find(wanted) != std::string::npos) parts.push_back(d);
  }
  // With inputs "USB" and "USB Audio", "usb" fits both in part but only the first in whole, so the
  // first is taken. Two inputs of the same name stay ambiguous and need the number.
  const auto& found = whole.empty() ? parts : whole;
  if (found.size() == 1) return found.front();
  if (found.empty()) {
    error = "no audio input matches '" + spec + "' (" + Choices(inputs) + ")";
  } else {
    error = "'" + spec + "' matches several audio inputs: " + Choices(found);
  }
  return std::nullopt;
}

}  // namespace board
