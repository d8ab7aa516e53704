/*
 * Reaches the real registers of one UART. Claim obtains the port range from the kernel and records
 * it in base_, Allowed checks each access against that range before the port instruction runs, and
 * the destructor gives the range back. Until a claim succeeds, reads give 0xFF and writes are
 * dropped.
 */
#include "direct_port_io.h"

#include <cerrno>
#include <cstring>

#if defined(__x86_64__) || defined(__i386__)
#include <sys/io.h>
#define QM_HAVE_PORT_IO 1
#endif

namespace platform {

DirectPortIo::~DirectPortIo() {
#ifdef QM_HAVE_PORT_IO
  if (base_) ioperm(*base_, kUartRegisterCount, 0);
#endif
}

bool DirectPortIo::Claim(std::uint16_t base, std::string& error) {
  const int index = ComPortIndexOf(base);
  // ComPortIndexOf accepts any address within a UART, so 0x3F9 gives index 0; the comparison
  // insists on the base itself.
  if (index < 0 || kComPortBases[index] != base) {
    error = "no serial port at I/O address " + std::to_string(base);
    return false;
  }
  if (base_) {
    if (*base_ == base) return true;
    error = "direct port I/O: another serial port is already in use";
    return false;
  }
#ifdef QM_HAVE_PORT_IO
  if (ioperm(base, kUartRegisterCount, 1) != 0) {
    // Saved first, because building the message may change errno.
    const int code = errno;
    error = "direct port I/O: access to COM" + std::to_string(index + 1) +
            " refused: " + std::strerror(code) +
            " (it needs root, on a kernel that grants I/O ports)";
    return false;
  }
  base_ = base;
  return true;
#else
  error = "direct port I/O is available on x86 machines only";
  return false;
#endif
}

bool DirectPortIo::Allowed(std::uint16_t port, std::uint16_t width) {
  // The sum is taken as int and cannot wrap. At base 0x3F8 a word at 0x3FE passes, one at 0x3FF is
  // refused.
  if (base_ && port >= *base_ && port + width <= *base_ + kUartRegisterCount) return true;
  ++refused_;
  return false;
}

std::uint8_t DirectPortIo::in8(std::uint16_t port) {
  if (!Allowed(port, 1)) return 0xFF;
#ifdef QM_HAVE_PORT_IO
  return inb(port);
#else
  return 0xFF;
#endif
}

void DirectPortIo::out8(std::uint16_t port, std::uint8_t value) {
  if (!Allowed(port, 1)) return;
#ifdef QM_HAVE_PORT_IO
  outb(value, port);
#else
  (void)value;
#endif
}

void DirectPortIo::out16(std::uint16_t port, std::uint16_t value) {
  if (!Allowed(port, 2)) return;
#ifdef QM_HAVE_PORT_IO
  outw(value, port);
#else
  (void)value;
#endif
}

}  // namespace platform
