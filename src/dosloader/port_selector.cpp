/*
 * Decides at claim time whether a port's registers are emulated or reached directly; later calls
 * follow backend_.
 */
#include "port_selector.h"

#include <exception>
#include <optional>
#include <utility>

#include "port_names.h"

namespace dosloader {
namespace {

constexpr const char* kDirectDevice = "io";

}  // namespace

// appDir_ has to be declared before emulated_, which is built from the member.
PortSelector::PortSelector(platform::DeviceFactory& factory, std::string appDir)
    : appDir_(std::move(appDir)), emulated_(factory, appDir_), backend_(&emulated_) {}

bool PortSelector::Claim(std::uint16_t base, std::string& error) {
  const int index = platform::ComPortIndexOf(base);
  if (index >= 0) {
    std::optional<std::string> device;
    try {
      device = platform::ResolvePort(platform::ComPortName(index + 1), appDir_);
    } catch (const std::exception&) {
      // Left to the emulated UART's open, which reports it.
    }
    // An unresolved port leaves device empty, which does not equal "io", so backend_ stays as it
    // was.
    if (device == kDirectDevice) {
      if (!direct_) direct_ = std::make_unique<platform::DirectPortIo>();
      backend_ = direct_.get();
    }
  }
  return backend_->Claim(base, error);
}

}  // namespace dosloader
