#pragma once
// tirnak.ini beside the program: section "tirnak", keys comport, ztkboot and gain.

#include <optional>
#include <string>

#include "program_files.h"

namespace instrument {

constexpr const char* kSettingsSection = "tirnak";
using platform::kSettingsFileName;

struct Settings {
  std::string PortName;  // at most 4 characters; empty when the file names none
  bool BootMode = false;
  int StartGain = 0;  // already within 0..dsplink::kMaxInputGain
};

// Reads the three keys of iniPath (in one read) with their defaults (no port, FALSE, 0). A
// gain outside 0..15 is clamped into it, so that the gain command byte stays a gain command.
Settings ReadSettingsFile(const std::string& iniPath);
// Writes comport, ztkboot and gain, in this order, in one write that keeps every other line.
// The text to show when it failed (the file is then as it was).
std::optional<std::string> WriteSettingsFile(const std::string& iniPath,
                                             const std::string& portName, bool bootMode,
                                             int inputGain);

}  // namespace instrument
