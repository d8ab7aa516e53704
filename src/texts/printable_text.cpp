#include "printable_text.h"

#include <cstdio>

namespace texts {

namespace {

// Length of the well-formed UTF-8 sequence at the start of s (0 if it is not one), for
// sequences of two to four bytes; the code point goes to `code`.
std::size_t Utf8Sequence(std::string_view s, char32_t& code) {
  const auto lead = static_cast<unsigned char>(s[0]);
  std::size_t length = 0;
  char32_t min = 0;
  if ((lead & 0xE0) == 0xC0) {
    length = 2, code = lead & 0x1F, min = 0x80;
  } else if ((lead & 0xF0) == 0xE0) {
    length = 3, code = lead & 0x0F, min = 0x800;
  } else if ((lead & 0xF8) == 0xF0) {
    length = 4, code = lead & 0x07, min = 0x10000;
  } else {
    return 0;
  }
  if (s.size() < length) return 0;
  for (std::size_t i = 1; i < length; ++i) {
    const auto b = static_cast<unsigned char>(s[i]);
    if ((b & 0xC0) != 0x80) return 0;
    code = (code << 6) | (b & 0x3F);
  }
  const bool surrogate = code >= 0xD800 && code <= 0xDFFF;
  if (code < min || code > 0x10FFFF || surrogate) return 0;
  return length;
}

void AppendEscaped(std::string& out, unsigned char b) {
  char text[5];
  std::snprintf(text, sizeof text, "\\x%02X", b);
  out += text;
}

std::string Escaped(std::string_view name, bool backslash) {
  std::string out;
  while (!name.empty()) {
    const auto b = static_cast<unsigned char>(name[0]);
    if (b < 0x80) {
      if (b < 0x20 || b == 0x7F || (backslash && b == '\\')) {
        AppendEscaped(out, b);
      } else {
        out += static_cast<char>(b);
      }
      name.remove_prefix(1);
      continue;
    }
    char32_t code = 0;
    const std::size_t length = Utf8Sequence(name, code);
    // C1 controls are as unprintable as C0 ones.
    if (length == 0 || (code >= 0x80 && code < 0xA0)) {
      AppendEscaped(out, b);
      name.remove_prefix(1);
      continue;
    }
    out.append(name.substr(0, length));
    name.remove_prefix(length);
  }
  return out;
}

}  // namespace

std::string PrintableText(std::string_view text) {
  return Escaped(text, /*backslash=*/false);
}

std::string UnambiguousText(std::string_view text) {
  return Escaped(text, /*backslash=*/true);
}

bool HasUnprintable(std::string_view text) {
  return PrintableText(text).size() != text.size();
}

}  // namespace texts
