#pragma once
// Initialisation files with the Windows private-profile rules: section and key names are
// case-insensitive; a value is everything after the first '=' with blanks around it
// trimmed; reading into a buffer of n characters yields at most n - 1 of them; a write
// changes only its own line (or adds it at the end of its section), keeps every other line
// of the file exactly as it was, and creates the file and the section when they are missing.
//
// Files are read whole, once per call, and only when regular and at most kMaxProfileBytes
// long. A write never truncates the old file: the new text goes to a temporary file beside
// it, which is renamed over it with the old file's mode, so a crash or a full disk leaves
// the old file or the new one. A write refuses to touch a file that exists but cannot be
// read, since rewriting it would lose what it holds.

#include <cstddef>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace platform {

constexpr std::size_t kMaxProfileBytes = 1 << 20;

// The lines of one profile file, every one kept as it was unless set.
class ProfileText {
 public:
  static ProfileText Parse(const std::string& text);
  // The value of key in section; nullopt when either is missing.
  std::optional<std::string> Get(const std::string& section, const std::string& key) const;
  // As GetPrivateProfileString and GetPrivateProfileInt below, on this text.
  std::string GetString(const std::string& section, const std::string& key,
                        const std::string& fallback, int bufferSize) const;
  int GetInt(const std::string& section, const std::string& key, int fallback) const;
  // Sets key=value in section, adding the key at the end of its section, or the section at
  // the end of the text, when missing.
  void Set(const std::string& section, const std::string& key, const std::string& value);
  std::string Text() const;

 private:
  struct Line {
    std::string text;        // without its terminator
    std::string terminator;  // "\n", "\r\n" or "" for a last line without one
  };
  struct Found {
    std::optional<std::size_t> sectionLine;  // index of the "[section]" line
    std::optional<std::size_t> keyLine;      // index of the key's line
    std::size_t sectionEnd = 0;              // one past the section's last non-blank line
  };
  Found Locate(const std::string& section, const std::string& key) const;
  std::vector<Line> lines_;
};

struct LoadedProfile {
  enum class State { Read, Missing, Refused } state = State::Missing;
  ProfileText text;   // empty unless Read
  std::string error;  // why it was refused
};

LoadedProfile LoadProfile(const std::string& fileName);
// Writes text as the file's new contents. The reason when it could not be written (the
// old file is then as it was).
std::optional<std::string> SaveProfile(const std::string& fileName, const ProfileText& text);
// Sets each key=value of section in one read and one write. The reason when nothing was
// written: the existing file cannot be read, or the new one cannot be written.
std::optional<std::string> WriteProfileStrings(
    const std::string& fileName, const std::string& section,
    const std::vector<std::pair<std::string, std::string>>& entries);

// GetPrivateProfileString: the value, cut to bufferSize - 1 characters, or `fallback`
// (cut the same way) when the file, section or key is missing, or the file is refused.
std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& fallback, int bufferSize,
                                    const std::string& fileName);

// GetPrivateProfileInt: the leading decimal number of the value (an optional '-', then
// digits; parsing stops at the first other character), or `fallback` when the key is
// missing. A value with no leading digits reads as 0.
int GetPrivateProfileInt(const std::string& section, const std::string& key, int fallback,
                         const std::string& fileName);

// WritePrivateProfileString: sets key=value in section. False if the file cannot be read
// or written.
bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& fileName);

}  // namespace platform
