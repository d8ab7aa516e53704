#pragma once
// Initialisation files with the Windows private-profile rules: section and key names are
// case-insensitive; a value is everything after the first '=' with blanks around it
// trimmed; reading into a buffer of n characters yields at most n - 1 of them; a write
// changes only its own line (or adds it at the end of its section), keeps every other line
// of the file exactly as it was, and creates the file and the section when they are missing.

#include <optional>
#include <string>

namespace platform {

// GetPrivateProfileString: the value, cut to bufferSize - 1 characters, or `fallback`
// (cut the same way) when the file, section or key is missing.
std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& fallback, int bufferSize,
                                    const std::string& fileName);

// GetPrivateProfileInt: the leading decimal number of the value (an optional '-', then
// digits; parsing stops at the first other character), or `fallback` when the key is
// missing. A value with no leading digits reads as 0.
int GetPrivateProfileInt(const std::string& section, const std::string& key, int fallback,
                         const std::string& fileName);

// WritePrivateProfileString: sets key=value in section. False if the file cannot be written.
bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& fileName);

}  // namespace platform
