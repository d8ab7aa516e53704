#pragma once
// The board's P, X and Y memories: 24-bit words at 16-bit addresses. Only written locations
// are kept, so that a dump lists exactly what a load put there.

#include <cstdint>
#include <map>
#include <optional>
#include <ostream>

namespace board {

enum class Space { P, X, Y };

class BoardMemory {
 public:
  void Write(Space space, std::uint16_t address, std::uint32_t word) {
    Of(space)[address] = word & 0xFFFFFF;
  }
  std::optional<std::uint32_t> Read(Space space, std::uint16_t address) const;
  // True if P holds the identification block of our DSP program.
  bool HoldsProgramId() const;
  // "<P|X|Y>:<4 hex address> <6 hex value>" per written location, by space then address.
  void Dump(std::ostream& out) const;
  const std::map<std::uint16_t, std::uint32_t>& Of(Space space) const;

 private:
  std::map<std::uint16_t, std::uint32_t>& Of(Space space);
  std::map<std::uint16_t, std::uint32_t> p_, x_, y_;
};

}  // namespace board
