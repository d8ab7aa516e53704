#include "private_profile.h"

#include <algorithm>
#include <cstdint>
#include <cctype>
#include <fstream>
#include <sstream>
#include <vector>

namespace platform {
namespace {

struct Line {
  std::string text;        // without its terminator
  std::string terminator;  // "\n", "\r\n" or "" for a last line without one
};

std::vector<Line> ReadLines(const std::string& fileName, bool& exists) {
  std::ifstream in(fileName, std::ios::binary);
  exists = static_cast<bool>(in);
  std::vector<Line> lines;
  if (!in) return lines;
  std::stringstream buffer;
  buffer << in.rdbuf();
  const std::string all = buffer.str();
  std::size_t start = 0;
  while (start < all.size()) {
    const std::size_t nl = all.find('\n', start);
    Line line;
    if (nl == std::string::npos) {
      line.text = all.substr(start);
      start = all.size();
    } else {
      line.text = all.substr(start, nl - start);
      line.terminator = "\n";
      start = nl + 1;
    }
    if (!line.text.empty() && line.text.back() == '\r' && !line.terminator.empty()) {
      line.text.pop_back();
      line.terminator = "\r\n";
    }
    lines.push_back(std::move(line));
  }
  return lines;
}

std::string Trim(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  const auto last = s.find_last_not_of(" \t\r");
  return s.substr(first, last - first + 1);
}

bool EqualNoCase(const std::string& a, const std::string& b) {
  return a.size() == b.size() &&
         std::equal(a.begin(), a.end(), b.begin(), [](unsigned char x, unsigned char y) {
           return std::tolower(x) == std::tolower(y);
         });
}

// The section name of a "[name]" line, or nullopt for any other line.
std::optional<std::string> SectionName(const std::string& text) {
  const std::string t = Trim(text);
  if (t.size() < 2 || t.front() != '[') return std::nullopt;
  const auto close = t.find(']');
  if (close == std::string::npos) return std::nullopt;
  return Trim(t.substr(1, close - 1));
}

// Key and value of a "key=value" line; nullopt for comments and other lines.
std::optional<std::pair<std::string, std::string>> KeyValue(const std::string& text) {
  const std::string t = Trim(text);
  if (t.empty() || t.front() == ';') return std::nullopt;
  const auto eq = t.find('=');
  if (eq == std::string::npos) return std::nullopt;
  return std::make_pair(Trim(t.substr(0, eq)), Trim(t.substr(eq + 1)));
}

struct Found {
  std::optional<std::size_t> sectionLine;  // index of the "[section]" line
  std::optional<std::size_t> keyLine;      // index of the key's line
  std::size_t sectionEnd = 0;              // one past the section's last non-blank line
};

Found Locate(const std::vector<Line>& lines, const std::string& section, const std::string& key) {
  Found found;
  bool inSection = false;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    if (auto name = SectionName(lines[i].text)) {
      if (inSection) break;
      if (EqualNoCase(*name, section)) {
        inSection = true;
        found.sectionLine = i;
        found.sectionEnd = i + 1;
      }
      continue;
    }
    if (!inSection) continue;
    if (!Trim(lines[i].text).empty()) found.sectionEnd = i + 1;
    if (auto kv = KeyValue(lines[i].text); kv && !found.keyLine && EqualNoCase(kv->first, key)) {
      found.keyLine = i;
    }
  }
  return found;
}

std::optional<std::string> Lookup(const std::string& section, const std::string& key,
                                  const std::string& fileName) {
  bool exists = false;
  const auto lines = ReadLines(fileName, exists);
  const Found found = Locate(lines, section, key);
  if (!found.keyLine) return std::nullopt;
  return KeyValue(lines[*found.keyLine].text)->second;
}

std::string Cut(const std::string& s, int bufferSize) {
  if (bufferSize <= 0) return {};
  return s.substr(0, static_cast<std::size_t>(bufferSize - 1));
}

}  // namespace

std::string GetPrivateProfileString(const std::string& section, const std::string& key,
                                    const std::string& fallback, int bufferSize,
                                    const std::string& fileName) {
  return Cut(Lookup(section, key, fileName).value_or(fallback), bufferSize);
}

int GetPrivateProfileInt(const std::string& section, const std::string& key, int fallback,
                         const std::string& fileName) {
  const auto value = Lookup(section, key, fileName);
  if (!value) return fallback;
  std::size_t i = 0;
  const bool negative = !value->empty() && (*value)[0] == '-';
  if (negative) ++i;
  long long n = 0;
  for (; i < value->size() && std::isdigit(static_cast<unsigned char>((*value)[i])); ++i) {
    n = std::min<long long>(n * 10 + ((*value)[i] - '0'), 1LL << 40);
  }
  n = negative ? -n : n;
  return static_cast<int>(std::clamp<long long>(n, INT32_MIN, INT32_MAX));
}

bool WritePrivateProfileString(const std::string& section, const std::string& key,
                               const std::string& value, const std::string& fileName) {
  bool exists = false;
  auto lines = ReadLines(fileName, exists);
  const bool crlf = std::any_of(lines.begin(), lines.end(),
                                [](const Line& l) { return l.terminator == "\r\n"; });
  const std::string eol = crlf ? "\r\n" : "\n";
  const Found found = Locate(lines, section, key);
  const Line entry{key + "=" + value, eol};
  if (found.keyLine) {
    lines[*found.keyLine].text = entry.text;
  } else if (found.sectionLine) {
    if (found.sectionEnd > 0 && lines[found.sectionEnd - 1].terminator.empty()) {
      lines[found.sectionEnd - 1].terminator = eol;
    }
    lines.insert(lines.begin() + static_cast<std::ptrdiff_t>(found.sectionEnd), entry);
  } else {
    if (!lines.empty() && lines.back().terminator.empty()) lines.back().terminator = eol;
    lines.push_back({"[" + section + "]", eol});
    lines.push_back(entry);
  }
  std::ofstream out(fileName, std::ios::binary | std::ios::trunc);
  if (!out) return false;
  for (const auto& line : lines) out << line.text << line.terminator;
  out.flush();
  return static_cast<bool>(out);
}

}  // namespace platform
