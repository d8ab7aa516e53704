#pragma once
// A PortIo that records every access. Alone it answers status reads from a script (then
// 0x60, an idle transmitter); wrapped around another PortIo it passes everything on.

#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "clock.h"
#include "port_io.h"

namespace testing_support {

struct PortAccess {
  enum Kind { In8, Out8, Out16 } kind;
  std::uint16_t port;
  std::uint16_t value;    // written, or read
  platform::Micros time;  // [µs] clock time of the access, when a clock is given

  bool operator==(const PortAccess& o) const {
    return kind == o.kind && port == o.port && value == o.value;
  }
};

inline std::string ToString(const PortAccess& a) {
  static const char* const kNames[] = {"in8", "out8", "out16"};
  return std::string(kNames[a.kind]) + "(" + std::to_string(a.port) +
         ")=" + std::to_string(a.value);
}

class RecordingPortIo final : public platform::PortIo {
 public:
  explicit RecordingPortIo(platform::PortIo* inner = nullptr, platform::Clock* clock = nullptr)
      : inner_(inner), clock_(clock) {}

  std::uint8_t in8(std::uint16_t port) override {
    std::uint8_t value = 0;
    if (inner_) {
      value = inner_->in8(port);
    } else if ((port & 7) == 5) {
      value = lineStatus.empty() ? 0x60 : lineStatus.front();
      if (!lineStatus.empty()) lineStatus.pop_front();
    }
    Record(PortAccess::In8, port, value);
    return value;
  }
  void out8(std::uint16_t port, std::uint8_t value) override {
    Record(PortAccess::Out8, port, value);
    if (inner_) inner_->out8(port, value);
  }
  void out16(std::uint16_t port, std::uint16_t value) override {
    Record(PortAccess::Out16, port, value);
    if (inner_) inner_->out16(port, value);
  }
  bool Claim(std::uint16_t base, std::string& error) override {
    claims.push_back(base);
    return inner_ ? inner_->Claim(base, error) : true;
  }

  bool AcceptsRate(std::uint16_t base, std::uint32_t bitsPerSecond, std::string& error) override {
    return inner_ ? inner_->AcceptsRate(base, bitsPerSecond, error) : true;
  }

  void Drain() override {
    ++drains;
    if (inner_) inner_->Drain();
  }

  std::vector<PortAccess> accesses;
  int drains = 0;
  std::vector<std::uint16_t> claims;
  std::deque<std::uint8_t> lineStatus;  // values the next status reads give (no inner)

 private:
  void Record(PortAccess::Kind kind, std::uint16_t port, std::uint16_t value) {
    accesses.push_back({kind, port, value, clock_ ? clock_->Now() : 0});
  }

  platform::PortIo* inner_;
  platform::Clock* clock_;
};

}  // namespace testing_support
