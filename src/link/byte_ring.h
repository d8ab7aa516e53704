#pragma once
// A fixed-size FIFO of bytes: the comm driver's receive and transmit queues.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace dsplink {

class ByteRing {
 public:
  explicit ByteRing(std::size_t capacity) : buffer_(capacity) {}

  std::size_t Size() const { return count_; }
  std::size_t Capacity() const { return buffer_.size(); }
  std::size_t Room() const { return buffer_.size() - count_; }
  bool Empty() const { return count_ == 0; }
  void Clear() { head_ = count_ = 0; }

  // Appends as many of the n bytes as fit; returns how many.
  std::size_t Push(const std::uint8_t* data, std::size_t n) {
    const std::size_t take = std::min(n, Room());
    for (std::size_t done = 0; done < take;) {
      const std::size_t at = (head_ + count_) % buffer_.size();
      const std::size_t chunk = std::min(take - done, buffer_.size() - at);
      std::memcpy(buffer_.data() + at, data + done, chunk);
      done += chunk;
      count_ += chunk;
    }
    return take;
  }

  // Removes up to n bytes from the front into out; returns how many.
  std::size_t Pop(std::uint8_t* out, std::size_t n) {
    const std::size_t take = std::min(n, count_);
    for (std::size_t done = 0; done < take;) {
      const auto [front, chunk] = Front();
      const std::size_t part = std::min(take - done, chunk);
      std::memcpy(out + done, front, part);
      Drop(part);
      done += part;
    }
    return take;
  }

  // The bytes at the front that lie in one piece of the buffer.
  std::pair<const std::uint8_t*, std::size_t> Front() const {
    return {buffer_.data() + head_, std::min(count_, buffer_.size() - head_)};
  }

  void Drop(std::size_t n) {
    n = std::min(n, count_);
    head_ = (head_ + n) % buffer_.size();
    count_ -= n;
    if (count_ == 0) head_ = 0;
  }

 private:
  std::vector<std::uint8_t> buffer_;
  std::size_t head_ = 0;
  std::size_t count_ = 0;
};

}  // namespace dsplink
