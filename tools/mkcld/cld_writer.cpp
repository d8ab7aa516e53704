/*
 * Reads a line-based text description into a LoadImage and turns a LoadImage into the big-endian
 * bytes of a load file. ParseDescription holds the input rules: ranges, word counts and which
 * section a data line belongs to. WriteLoadFile checks nothing and writes the image as given, with
 * an override winning over the derived value. ReserveSection serves both uses, as it sets the word
 * count that marks a section as having no data. The three header sizes must match the fields the
 * writer emits, because data offsets are computed from them before any data is written.
 */
#include "cld_writer.h"

#include <cctype>
#include <sstream>

namespace mkcld {

namespace {

constexpr std::size_t kFileHeaderBytes = 28;
constexpr std::size_t kRuntimeHeaderBytes = 60;
constexpr std::size_t kSectionHeaderBytes = 52;

// High byte first whatever the host's byte order: 709 becomes 00 00 02 C5.
void Put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v >> 24));
  out.push_back(static_cast<std::uint8_t>(v >> 16));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
  out.push_back(static_cast<std::uint8_t>(v));
}

void PutI32(std::vector<std::uint8_t>& out, std::int32_t v) {
  Put32(out, static_cast<std::uint32_t>(v));
}

}  // namespace

Section ReserveSection(std::string name, std::int32_t space, std::int32_t address,
                       std::int32_t locations) {
  Section s;
  s.name = std::move(name);
  s.memorySpace = space;
  s.loadAddress = address;
  // An L location takes two words, so 10 locations give a count of 20 there and 10 in the other
  // spaces. ParseDescription later takes a set count as the sign of a reserve-only section.
  s.wordCount = locations * (space == kL ? 2 : 1);
  s.dataOffset = 0;
  return s;
}

std::vector<std::uint8_t> WriteLoadFile(const LoadImage& image) {
  std::vector<std::uint8_t> out;
  const std::size_t count = image.sections.size();
  PutI32(out, image.magic);
  Put32(out, image.sectionCount.value_or(static_cast<std::uint32_t>(count)));
  Put32(out, 0);  // time stamp
  Put32(out, 0);  // symbol table offset: no symbols
  Put32(out, 0);  // symbol count
  PutI32(out, image.runtimeHeaderSize);
  Put32(out, 0);  // flags

  // Fifteen words make up the 60 bytes; the sixth carries the start address. An overridden
  // runtimeHeaderSize changes only its own field, not this length.
  for (int i = 0; i < 15; ++i)
    Put32(out, i == 5 ? static_cast<std::uint32_t>(image.startAddress) : 0);

  // Data starts after the whole section table. With two sections that is 28 + 60 + 2 * 52 = 192;
  // if the first holds 3 words, the second's data is at 204.
  std::size_t dataAt = kFileHeaderBytes + kRuntimeHeaderBytes + kSectionHeaderBytes * count;
  for (const Section& s : image.sections) {
    char name[8] = {};
    // Short names are padded with zeros, longer ones cut; a name of exactly 8 characters has no
    // terminator.
    for (std::size_t i = 0; i < s.name.size() && i < sizeof name; ++i) name[i] = s.name[i];
    out.insert(out.end(), name, name + sizeof name);
    PutI32(out, s.loadAddress);
    PutI32(out, s.memorySpace);
    PutI32(out, s.repeatBlock ? s.repeatCount : 0);
    Put32(out, 0);
    PutI32(out, s.wordCount.value_or(static_cast<std::int32_t>(s.words.size())));
    const std::int32_t offset = s.words.empty() ? 0 : static_cast<std::int32_t>(dataAt);
    PutI32(out, s.dataOffset.value_or(offset));
    for (int i = 0; i < 4; ++i) Put32(out, 0);  // relocation and line-number fields
    Put32(out, s.repeatBlock ? kRepeatBlockFlag : 0);
    dataAt += 4 * s.words.size();
  }
  // Must run in the same order as the header loop, since the offsets were summed in that order.
  for (const Section& s : image.sections) {
    for (std::uint32_t w : s.words) Put32(out, w);
  }
  return out;
}

namespace {

// The whole token must be a number: stoll stops at the first bad character, so "12G" is refused by
// the length check. It throws when there are no digits or the value overflows. A sign is accepted,
// so callers check the range.
bool ParseNumber(const std::string& token, std::int64_t& value, int base) {
  if (token.empty()) return false;
  std::size_t used = 0;
  try {
    value = std::stoll(token, &used, base);
  } catch (...) {
    return false;
  }
  return used == token.size();
}

bool ParseSpace(const std::string& token, std::int32_t& space) {
  static constexpr char kNames[] = "PXYL";
  if (token.size() != 1) return false;
  // The index in kNames is the Space value, so the letters must stay in the enum's order. Lower
  // case is accepted.
  for (std::int32_t i = 0; i < 4; ++i) {
    if (std::toupper(static_cast<unsigned char>(token[0])) == kNames[i]) {
      space = i;
      return true;
    }
  }
  return false;
}

}  // namespace

bool ParseDescription(const std::string& text, LoadImage& image, std::string& error) {
  image = LoadImage{};
  std::istringstream lines(text);
  std::string line;
  int lineNumber = 0;
  Section* current = nullptr;
  bool sawStart = false;
  auto fail = [&](const std::string& why) {
    error = "line " + std::to_string(lineNumber) + ": " + why;
    return false;
  };
  while (std::getline(lines, line)) {
    ++lineNumber;
    if (const auto hash = line.find('#'); hash != std::string::npos) line.erase(hash);
    std::istringstream words(line);
    std::string keyword;
    if (!(words >> keyword)) continue;
    std::int64_t value = 0;
    if (keyword == "start") {
      std::string a;
      if (!(words >> a) || !ParseNumber(a, value, 16) || value < 0 || value > 0xFFFF)
        return fail("start needs a hexadecimal address 0..FFFF");
      image.startAddress = static_cast<std::int32_t>(value);
      sawStart = true;
      current = nullptr;
    } else if (keyword == "section") {
      Section s;
      std::string space, address;
      if (!(words >> s.name >> space >> address)) return fail("section NAME SPACE ADDRESS ...");
      if (s.name.size() > 8) return fail("a section name has at most 8 characters");
      if (!ParseSpace(space, s.memorySpace)) return fail("memory space is P, X, Y or L");
      if (!ParseNumber(address, value, 16) || value < 0 || value > 0xFFFF)
        return fail("address is hexadecimal 0..FFFF");
      s.loadAddress = static_cast<std::int32_t>(value);
      std::string option, count;
      bool reserve = false;
      while (words >> option) {
        if (!(words >> count) || !ParseNumber(count, value, 10) || value < 0 || value > 0xFFFF)
          return fail(option + " needs a decimal count 0..65535");
        if (option == "repeat") {
          s.repeatBlock = true;
          s.repeatCount = static_cast<std::int32_t>(value);
        } else if (option == "reserve") {
          s = ReserveSection(s.name, s.memorySpace, s.loadAddress,
                             static_cast<std::int32_t>(value));
          reserve = true;
        } else {
          return fail("unknown section option '" + option + "'");
        }
      }
      image.sections.push_back(std::move(s));
      // This pointer into the vector lasts only until the next push_back, which is followed at
      // once by a new assignment. Null after a reserve section makes data lines there an error.
      current = reserve ? nullptr : &image.sections.back();
    } else {
      if (current == nullptr) return fail("data words outside a section with data");
      // The keyword already read is itself the line's first data word.
      std::string token = keyword;
      do {
        if (!ParseNumber(token, value, 16) || value < 0 || value > 0xFFFFFF)
          return fail("'" + token + "' is not a 24-bit hexadecimal word");
        current->words.push_back(static_cast<std::uint32_t>(value));
      } while (words >> token);
    }
  }
  if (!sawStart) return fail("no start address");
  // Checked only at the end, as a section's words may span many lines. An L section with 3 words
  // fails; a repeat section needs exactly 1 word, or 2 in L.
  for (const Section& s : image.sections) {
    const std::size_t perLocation = s.memorySpace == kL ? 2 : 1;
    if (s.wordCount.has_value()) continue;  // reserve-only
    if (s.words.empty()) return fail("section " + s.name + " has no data words");
    if (s.words.size() % perLocation != 0) return fail("L section " + s.name + " needs pairs");
    if (s.repeatBlock && s.words.size() != perLocation)
      return fail("repeat section " + s.name + " holds one location");
  }
  return true;
}

}  // namespace mkcld
