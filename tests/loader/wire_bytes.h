#pragma once
// The boot protocol's bytes, written out independently of the loader, for comparisons.

#include <cstdint>
#include <initializer_list>
#include <vector>

#include "cld_writer.h"

namespace loader::test {

using Bytes = std::vector<std::uint8_t>;

// One load-block command: selector, word16 address, word16 count, then each word as word24.
inline Bytes Block(std::uint8_t selector, std::uint16_t address, std::uint16_t count,
                   const std::vector<std::uint32_t>& words, int times = 1) {
  Bytes out{selector, std::uint8_t(address >> 8), std::uint8_t(address), std::uint8_t(count >> 8),
            std::uint8_t(count)};
  for (int t = 0; t < times; ++t)
    for (std::uint32_t w : words)
      out.insert(out.end(), {std::uint8_t(w >> 16), std::uint8_t(w >> 8), std::uint8_t(w)});
  return out;
}

inline Bytes Concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// What a well-formed image's sections become on the wire, in blocks of at most 8 words.
inline Bytes SectionBytes(const mkcld::LoadImage& image) {
  Bytes out;
  for (const mkcld::Section& s : image.sections) {
    if (s.words.empty()) continue;
    const std::size_t per = s.memorySpace == mkcld::kL ? 2 : 1;
    if (s.repeatBlock) {
      const Bytes b = Block(std::uint8_t(s.memorySpace), std::uint16_t(s.loadAddress),
                            std::uint16_t(s.repeatCount), s.words, s.repeatCount);
      out.insert(out.end(), b.begin(), b.end());
      continue;
    }
    for (std::size_t k = 0; k < s.words.size(); k += 8) {
      const std::size_t n = std::min<std::size_t>(8, s.words.size() - k);
      const Bytes b =
          Block(std::uint8_t(s.memorySpace), std::uint16_t(s.loadAddress + k / per),
                std::uint16_t(n / per), {s.words.begin() + long(k), s.words.begin() + long(k + n)});
      out.insert(out.end(), b.begin(), b.end());
    }
  }
  return out;
}

}  // namespace loader::test
