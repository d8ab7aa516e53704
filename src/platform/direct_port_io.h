#pragma once
// The real I/O ports of an x86 PC under Linux (ioperm, needs root). Only the eight registers
// of a UART that was claimed are ever touched; every other access is refused.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "port_io.h"

namespace platform {

class DirectPortIo final : public PortIo {
 public:
  DirectPortIo() = default;
  ~DirectPortIo() override;
  DirectPortIo(const DirectPortIo&) = delete;
  DirectPortIo& operator=(const DirectPortIo&) = delete;

  // Asks the kernel for exactly the eight ports at `base` (one of the four COM bases).
  // Fails without root, on other machines than x86, or when a UART is already claimed.
  bool Claim(std::uint16_t base, std::string& error) override;

  std::uint8_t in8(std::uint16_t port) override;
  void out8(std::uint16_t port, std::uint8_t value) override;
  void out16(std::uint16_t port, std::uint16_t value) override;

  // Accesses refused because they lay outside the claimed UART (reads gave 0xFF).
  std::size_t RefusedAccesses() const { return refused_; }

 private:
  bool Allowed(std::uint16_t port, std::uint16_t width);

  std::optional<std::uint16_t> base_;
  std::size_t refused_ = 0;
};

}  // namespace platform
