#pragma once
// The sound card inputs as a user sees them, and the choice of one by what the user typed.

#include <optional>
#include <string>
#include <vector>

namespace board {

struct AudioDevice {
  int number = 0;         // the audio library's device index, as the list shows it
  std::string name;
  std::string hostApi;    // ALSA, JACK, ...
  int inputChannels = 0;
  double defaultRate = 0;  // [samples/s]
};

// The list that `evmsim --list-devices` prints: a header line, then one device a line.
std::string FormatDeviceList(const std::vector<AudioDevice>& inputs);

// The input that `spec` names: empty for the default device (`defaultNumber`), a number as the
// list shows it, a whole name, or a part of one name (case is ignored; a whole name wins over
// parts of longer ones). nullopt with `error` naming the choices when it names none or several.
std::optional<AudioDevice> ChooseAudioDevice(const std::vector<AudioDevice>& inputs,
                                             std::optional<int> defaultNumber,
                                             const std::string& spec, std::string& error);

}  // namespace board
