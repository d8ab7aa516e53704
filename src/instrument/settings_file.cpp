/*
 * Maps three ini keys to a Settings value and back through the platform's profile functions, so
 * that parsing and file writing stay there and only defaults, limits and error text are decided
 * here.
 */
#include "settings_file.h"

#include <algorithm>

#include "dsp_commands.h"
#include "private_profile.h"

namespace instrument {

namespace {
constexpr int kTextBuffer = 5;  // four characters and the terminator
}

Settings ReadSettingsFile(const std::string& iniPath) {
  const platform::ProfileText ini = platform::LoadProfile(iniPath).text;
  Settings s;
  s.PortName = ini.GetString(kSettingsSection, "comport", "", kTextBuffer);
  // At most four characters are kept, so only the first four are compared, and case matters:
  // "TRUE" turns boot mode on, while "true", "TRU" and an empty value leave it off.
  const std::string boot = ini.GetString(kSettingsSection, "ztkboot", "FALSE", kTextBuffer);
  s.BootMode = boot.compare(0, 4, "TRUE") == 0;
  s.StartGain = std::clamp(ini.GetInt(kSettingsSection, "gain", 0), 0, dsplink::kMaxInputGain);
  return s;
}

std::optional<std::string> WriteSettingsFile(const std::string& iniPath,
                                             const std::string& portName, bool bootMode,
                                             int inputGain) {
  const auto error = platform::WriteProfileStrings(iniPath, kSettingsSection,
                                                   {{"comport", portName},
                                                    {"ztkboot", bootMode ? "TRUE" : "FALSE"},
                                                    {"gain", std::to_string(inputGain)}});
  if (!error) return std::nullopt;
  return "Unable to save the settings: " + *error;
}

}  // namespace instrument
