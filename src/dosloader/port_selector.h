#pragma once
// The ports as morstel finds them: the UART of a COM port is emulated over the device the
// port resolver names, or, for the device "io", reached directly (x86 Linux, root).

#include <memory>
#include <string>

#include "device_factory.h"
#include "direct_port_io.h"
#include "emulated_uart8250.h"
#include "port_io.h"

namespace dosloader {

class PortSelector final : public platform::PortIo {
 public:
  PortSelector(platform::DeviceFactory& factory, std::string appDir);

  // Picks the backend for the COM port at `base` and claims it there.
  bool Claim(std::uint16_t base, std::string& error) override;
  std::uint8_t in8(std::uint16_t port) override { return backend_->in8(port); }
  void out8(std::uint16_t port, std::uint8_t value) override { backend_->out8(port, value); }
  void out16(std::uint16_t port, std::uint16_t value) override { backend_->out16(port, value); }
  bool AcceptsRate(std::uint16_t base, std::uint32_t bitsPerSecond, std::string& error) override {
    return backend_->AcceptsRate(base, bitsPerSecond, error);
  }
  void Drain() override { backend_->Drain(); }
  bool LineLost(std::uint16_t base) override { return backend_->LineLost(base); }

 private:
  std::string appDir_;
  platform::EmulatedUart8250 emulated_;
  std::unique_ptr<platform::DirectPortIo> direct_;
  platform::PortIo* backend_;
};

}  // namespace dosloader
