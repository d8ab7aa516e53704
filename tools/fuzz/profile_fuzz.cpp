// libFuzzer target: a profile file of any text, then a write of one key, through the files.
//   - Reading never fails on any text; the text reads back whole (parse, then text).
//   - A value written reads back, from the text and from the file.
//   - Every other line is kept as it was: the lines before and after are the old ones, with
//     at most the changed line, the added key and its added section between them.
//   - A write over a file that cannot be read changes nothing.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz_input.h"
#include "private_profile.h"

namespace {

const std::string kNameChars = "abcXYZ019_ .-";
const std::string kValueChars = "abcXYZ019_ .-=;[]\t";

std::string Trimmed(const std::string& s) {
  const auto first = s.find_first_not_of(" \t");
  if (first == std::string::npos) return {};
  return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// The lines of a text without their terminators.
std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start < text.size()) {
    std::size_t nl = text.find('\n', start);
    if (nl == std::string::npos) nl = text.size();
    std::string line = text.substr(start, nl - start);
    // A carriage return at a line's end is the terminator's or the line's, as it falls.
    while (!line.empty() && line.back() == '\r') line.pop_back();
    lines.push_back(line);
    start = nl + 1;
  }
  return lines;
}

std::string Slurp(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  // Names without blanks at their ends and without '=' or a leading ';' or '[', as Setup
  // writes them; a value without blanks at its ends.
  std::string section = Trimmed(in.TextOf(kNameChars, 1, 8));
  std::string key = Trimmed(in.TextOf(kNameChars, 1, 8));
  const std::string value = Trimmed(in.TextOf(kValueChars, 0, 12));
  const std::string text = in.Text(4096);
  if (section.empty() || key.empty()) return 0;

  const platform::ProfileText parsed = platform::ProfileText::Parse(text);
  fuzz::Require(parsed.Text() == text);

  platform::ProfileText changed = parsed;
  changed.Set(section, key, value);
  fuzz::Require(changed.Get(section, key) == value);

  const std::vector<std::string> before = Lines(text);
  const std::vector<std::string> after = Lines(changed.Text());
  std::size_t head = 0;
  while (head < before.size() && head < after.size() && before[head] == after[head]) ++head;
  std::size_t tail = 0;
  while (tail < before.size() - head && tail < after.size() - head &&
         before[before.size() - 1 - tail] == after[after.size() - 1 - tail])
    ++tail;
  const std::size_t removed = before.size() - head - tail;
  const std::size_t added = after.size() - head - tail;
  fuzz::Require(removed <= 1 && added <= 2 && added >= removed);

  // Through the file: written, then read back.
  const char* tmp = std::getenv("TMPDIR");
  std::string dir = std::string(tmp && *tmp ? tmp : "/tmp") + "/profile_fuzz_XXXXXX";
  if (::mkdtemp(dir.data()) == nullptr) return 0;
  const std::string file = dir + "/tirnak.ini";
  { std::ofstream(file, std::ios::binary) << text; }
  fuzz::Require(!platform::WriteProfileStrings(file, section, {{key, value}}));
  fuzz::Require(Slurp(file) == changed.Text());
  const platform::LoadedProfile loaded = platform::LoadProfile(file);
  fuzz::Require(loaded.state == platform::LoadedProfile::State::Read);
  fuzz::Require(loaded.text.Get(section, key) == value);

  // Not a regular file any more: refused, nothing changes.
  ::unlink(file.c_str());
  ::mkfifo(file.c_str(), 0600);
  fuzz::Require(platform::WriteProfileStrings(file, section, {{key, value}}).has_value());
  struct stat st {};
  fuzz::Require(::stat(file.c_str(), &st) == 0 && S_ISFIFO(st.st_mode));
  ::unlink(file.c_str());
  ::rmdir(dir.c_str());
  return 0;
}
