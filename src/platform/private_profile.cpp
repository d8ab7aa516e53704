/*
 * Reads and edits INI-style text held as a list of lines, and loads and saves it as whole files.
 * Parse splits a file into lines, Locate finds a section and key by index, and Get and Set both
 * work from those indices, so reading and writing agree on which line counts. Nothing is cached
 * between calls: the free functions at the end load the file each time, and a write goes through
 * load, Set and save. A file that is missing or refused loads as empty text, which makes lookups
 * yield their fallback.
 */
#include "private_profile.h"

#include <fcntl.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstring>
#include <fstream>

#include "regular_file.h"
#include "whole_file.h"

namespace platform {
namespace {

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  // Carriage returns are dropped only at the end; they remain on a final line that has no newline
  // after it.
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           // The lambda takes unsigned char because tolower is undefined for negative values,
           // which plain char can give for bytes above 127.
           return std::tolower(x) == std::tolower(y);
         });
}

// The section name of a "[name]" line, or nullopt for any other line.
std::optional<std::string> SectionName(const std::string& text) {
  const std::string t = Trim(text);
  if (t.size() < 2 || t.front() != '[') return std::nullopt;
  // The first ']' ends the name and whatever follows is ignored: "[ a ] x" gives "a".
  const auto close = t.find(']');
  if (close == std::string::npos) return std::nullopt;
  return Trim(t.substr(1, close - 1));
}

// Key and value of a "key=value" line; nullopt for comments and other lines.
std::optional<std::pair<std::string, std::string>> KeyValue(const std::string& text) {
  const std::string t = Trim(text);
  if (t.empty() || t.front() == ';') return std::nullopt;
  // Only the first '=' splits, so "a = b=c" gives key "a" and value "b=c".
  const auto eq = t.find('=');
  if (eq == std::string::npos) return std::nullopt;
  return std::make_pair(Trim(t.substr(0, eq)), Trim(t.substr(eq + 1)));
}

std::string Cut(const std::string& s, int bufferSize) {
  if (bufferSize <= 0) return {};
  // One place is kept for a terminating NUL: "abcdef" with bufferSize 5 gives "abcd", and with 1
  // an empty string.
  return s.substr(0, static_cast<std::size_t>(bufferSize - 1));
}


// The file a write must replace: the target of a symbolic link, so the link stays.
std::string WriteTarget(const std::string& fileName) {
  char resolved[PATH_MAX];
  struct stat st {};
  // A link whose target cannot be resolved falls through to fileName itself.
  if (::lstat(fileName.c_str(), &st) == 0 && S_ISLNK(st.st_mode) &&
      ::realpath(fileName.c_str(), resolved) != nullptr)
    return resolved;
  return fileName;
}

}  // namespace

ProfileText ProfileText::Parse(const std::string& all) {
  ProfileText profile;
  std::size_t start = 0;
  while (start < all.size()) {
    const std::size_t nl = all.find('\n', start);
    Line line;
    if (nl == std::string::npos) {
      line.text = all.substr(start);
      start = all.size();
    } else {
      line.text = all.substr(start, nl - start);
      line.terminator = '\n';  // a character: GCC 12 at -O3 warns falsely at the string "\n"
      start = nl + 1;
    }
    // The '\r' moves into the terminator only when a '\n' followed it. Either way text plus
    // terminator equals the original bytes, which lets Text() reproduce the input.
    if (!line.text.empty() && line.text.back() == '\r' && !line.terminator.empty()) {
      line.text.pop_back();
      line.terminator = "\r\n";
    }
    profile.lines_.push_back(std::move(line));
  }
  return profile;
}

std::string ProfileText::Text() const {
  std::string text;
  for (const Line& line : lines_) text += line.text + line.terminator;
  return text;
}

// Scans once and stops at the next section header, so with duplicate sections or keys the first
// one wins. For "[a]", "x=1", "", "[b]" and section "a", sectionLine is 0 and sectionEnd is 2, so
// a new key goes before the blank line.
ProfileText::Found ProfileText::Locate(const std::string& section, const std::string& key) const {
  Found found;
  bool inSection = false;
  for (std::size_t i = 0; i < lines_.size(); ++i) {
    if (auto name = SectionName(lines_[i].text)) {
      if (inSection) break;
      if (EqualNoCase(*name, section)) {
        inSection = true;
        found.sectionLine = i;
        found.sectionEnd = i + 1;
      }
      continue;
    }
    if (!inSection) continue;
    if (!Trim(lines_[i].text).empty()) found.sectionEnd = i + 1;
    if (auto kv = KeyValue(lines_[i].text); kv && !found.keyLine && EqualNoCase(kv->first, key)) {
      found.keyLine = i;
    }
  }
  return found;
}

std::optional<std::string> ProfileText::Get(const std::string& section,
                                            const std::string& key) const {
  const Found found = Locate(section, key);
  if (!found.keyLine) return std::nullopt;
  // Locate sets keyLine only where KeyValue succeeded, so the result here always holds a pair.
  return KeyValue(lines_[*found.keyLine].text)->second;
}

void ProfileText::Set(const std::string& section, const std::string& key,
                      const std::string& value) {
  // One CRLF line is enough for added lines to end in CRLF; an empty file gets "\n".
  const bool crlf = std::any_of(lines_.begin(), lines_.end(),
                                [](const Line& l) { return l.terminator == "\r\n"; });
  const std::string eol = crlf ? "\r\n" : "\n";
  const Found found = Locate(section, key);
  const Line entry{key + "=" + value, eol};
  if (found.keyLine) {
    // Only the text changes; the line keeps its own terminator, even an empty one.
    lines_[*found.keyLine].text = entry.text;
  } else if (found.sectionLine) {
    // Without a terminator here the new entry would run on from the last line: "[a]\nx=1" plus y=2
    // must become "[a]\nx=1\ny=2\n".
    if (found.sectionEnd > 0 && lines_[found.sectionEnd - 1].terminator.empty()) {
      lines_[found.sectionEnd - 1].terminator = eol;
    }
    lines_.insert(lines_.begin() + static_cast<std::ptrdiff_t>(found.sectionEnd), entry);
  } else {
    if (!lines_.empty() && lines_.back().terminator.empty()) lines_.back().terminator = eol;
    lines_.push_back({"[" + section + "]", eol});
    lines_.push_back(entry);
  }
}

LoadedProfile LoadProfile(const std::string& fileName) {
  LoadedProfile loaded;
  bool missing = false;
  std::string error;
  const FileDescriptor fd = OpenRegularForReading(fileName, error, &missing);
  std::string text;
  // The read runs only if the open succeeded. A failed read leaves missing false, so it counts as
  // Refused.
  if (!fd.valid() || !ReadWholeFile(fd.get(), kMaxProfileBytes, text, error)) {
    loaded.state = missing ? LoadedProfile::State::Missing : LoadedProfile::State::Refused;
    // Open errors already begin with the file name but ReadWholeFile's do not, so the name is
    // added only where absent.
    if (!missing) loaded.error = error.rfind(fileName, 0) == 0 ? error : fileName + ": " + error;
    return loaded;
  }
  loaded.state = LoadedProfile::State::Read;
  loaded.text = ProfileText::Parse(text);
  return loaded;
}

std::optional<std::string> SaveProfile(const std::string& fileName, const ProfileText& text) {
  // WriteTarget serves only the message, naming the file behind a link.
  if (const auto why = WriteWholeFile(fileName, text.Text()))
    return "cannot write " + WriteTarget(fileName) + ": " + *why;
  return std::nullopt;
}

std::optional<std::string> WriteProfileStrings(
    const std::string& fileName, const std::string& section,
    const std::vector<std::pair<std::string, std::string>>& entries) {
  LoadedProfile loaded = LoadProfile(fileName);
  if (loaded.state == LoadedProfile::State::Refused)
    return loaded.error + " (it cannot be read, so it was left as it was)";
  // A missing file starts from empty text, so Set creates the section. If a key occurs twice in
  // entries, the later value replaces the earlier.
  for (const auto& [key, value] : entries) loaded.text.Set(section, key, value);
  return SaveProfile(fileName, loaded.text);
}

std::string ProfileText::GetString(const std::string& section, const std::string& key,
                                   const std::string& fallback, int bufferSize) const {
  return Cut(Get(section, key).value_or(fallback), bufferSize);
}

int ProfileText::GetInt(const std::string& section, const std::string& key, int fallback) const {
  const auto value = Get(section, key);
  if (!value) return fallback;
  std::size_t i = 0;
  const bool negative = !value->empty() && (*value)[0] == '-';
  if (negative) ++i;
  long long n = 0;
  for (; i < value->size() && std::isdigit(static_cast<unsigned char>((*value)[i])); ++i) {
    // Capping at 2^40 on each digit keeps n * 10 + 9 well inside long long however many digits
    // follow, yet stays beyond the int range, so the final clamp still saturates: "99999999999"
    // gives INT32_MAX, "-12abc" gives -12.
    n = std::min<long long>(n * 10 + ((*value)[i] - '0'), 1LL << 40);
  }
  n = negative ? -n : n;
  return static_cast<int>(std::clamp<long long>(n, INT32_MIN, INT32_MAX));
}

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& fallback, int bufferSize,
                                    const std::string& fileName) {
  return LoadProfile(fileName).text.GetString(section, key, fallback, bufferSize);
}

int GetPrivateProfileInt(const std::string& section, const std::string& key, int fallback,
                         const std::string& fileName) {
  return LoadProfile(fileName).text.GetInt(section, key, fallback);
}

bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& fileName) {
  // WriteProfileStrings returns a reason on failure, so an empty optional means success.
  return !WriteProfileStrings(fileName, section, {{key, value}});
}

}  // namespace platform
