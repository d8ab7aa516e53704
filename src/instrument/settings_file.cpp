#include "settings_file.h"

#include <algorithm>

#include "dsp_commands.h"
#include "private_profile.h"

namespace instrument {

namespace {
constexpr int kTextBuffer = 5;  // four characters and the terminator
}

Settings ReadSettingsFile(const std::string& iniPath) {
  Settings s;
  s.PortName =
      platform::GetPrivateProfileString(kSettingsSection, "comport", "", kTextBuffer, iniPath);
  const std::string boot =
      platform::GetPrivateProfileString(kSettingsSection, "ztkboot", "FALSE", kTextBuffer, iniPath);
  s.BootMode = boot.compare(0, 4, "TRUE") == 0;
  const int gain = platform::GetPrivateProfileInt(kSettingsSection, "gain", 0, iniPath);
  s.StartGain = std::clamp(gain, 0, dsplink::kMaxInputGain);
  return s;
}

void WriteSettingsFile(const std::string& iniPath, const std::string& portName, bool bootMode,
                       int inputGain) {
  platform::WritePrivateProfileString(kSettingsSection, "comport", portName, iniPath);
  platform::WritePrivateProfileString(kSettingsSection, "ztkboot", bootMode ? "TRUE" : "FALSE",
                                      iniPath);
  platform::WritePrivateProfileString(kSettingsSection, "gain", std::to_string(inputGain), iniPath);
}

}  // namespace instrument
