#pragma once
// Takes a fuzzer's bytes apart into the values a target needs, front to back; once they run
// out every value is zero or empty, so any input is a whole case.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace fuzz {

class Input {
 public:
  Input(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  std::uint8_t Byte() { return at_ < size_ ? data_[at_++] : 0; }
  bool Bool() { return (Byte() & 1) != 0; }
  std::size_t Below(std::size_t n) { return n == 0 ? 0 : (Byte() | (Byte() << 8)) % n; }
  // Up to `max` bytes, the length taken first.
  std::vector<std::uint8_t> Bytes(std::size_t max) {
    const std::size_t n = std::min(Below(max + 1), size_ - at_);
    std::vector<std::uint8_t> out(data_ + at_, data_ + at_ + n);
    at_ += n;
    return out;
  }
  std::string Text(std::size_t max) {
    const auto bytes = Bytes(max);
    return std::string(bytes.begin(), bytes.end());
  }
  // A text of characters from `alphabet` only, at least `min` long.
  std::string TextOf(const std::string& alphabet, std::size_t min, std::size_t max) {
    std::string out(min + Below(max - min + 1), ' ');
    for (char& c : out) c = alphabet[Byte() % alphabet.size()];
    return out;
  }
  // Whatever is left.
  std::vector<std::uint8_t> Rest() {
    std::vector<std::uint8_t> out(data_ + at_, data_ + size_);
    at_ = size_;
    return out;
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t at_ = 0;
};

// A property that does not hold: libFuzzer keeps the input that showed it.
inline void Require(bool holds) {
  if (!holds) std::abort();
}

}  // namespace fuzz
