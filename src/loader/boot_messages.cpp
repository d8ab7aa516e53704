/*
 * Turns result codes into message text and load rates into the value the handshake sends. The
 * message table is indexed by the code itself, so its rows follow the order of the constants in
 * result_codes.h.
 */
#include <array>
#include <string>

#include "boot_loader.h"
#include "result_codes.h"

namespace loader {

namespace {

struct Messages {
  const char* program;
  const char* console;  // at most 35 characters each
};

// A new result code needs its row here: the array is sized from kLastCode, so a forgotten row
// would hold null pointers, which must not reach std::string.
constexpr std::array<Messages, kLastCode + 1> kMessages{{
    {"Load successful", "Loaded OK"},
    {"Can't find load file", "Can't find load file"},
    {"Error reading fileheader", "Error reading fileheader"},
    {"File is not a .CLD", "File is not a .CLD"},
    {"File is not an absolute object file", "File is not an absolute object file"},
    {"More than 255 sections in the file", "More than 255 sections in the file"},
    {"Error reading runtime header", "Error reading runtime header"},
    {"Timeout from EVM during boot", "EVM not responding"},
    {"Error reading section header", "Error reading section header"},
    {"Error reading section data", "Error reading section data"},
    {"EVM did not acknowledge", "EVM did not acknowledge"},
    {"Bad section in load file", "Bad section in load file"},
    {"Load rate too low", "Load rate too low"},
    {"Load cancelled", "Load cancelled"},
    {"COM port lost during boot", "Port lost: the device hung up"},
}};

}  // namespace

std::string BootMessage(int code, Variant variant) {
  if (code < 0 || code > kLastCode) return "Unknown load error";
  const Messages& m = kMessages[static_cast<std::size_t>(code)];
  return variant == Variant::Program ? m.program : m.console;
}

bool RateIsValid(std::uint16_t baud) {
  return baud >= kMinBaud;
}

std::uint16_t RateValue(std::uint16_t baud) {
  if (!RateIsValid(baud)) return 0;
  // round(625000 / baud) with exact halves rounded up, in integers.
  constexpr std::uint32_t kRateClock = 625000;  // [bit/s] the board's rate at D = 0
  // Adding half the divisor before dividing rounds to nearest: 57600 gives 1307600 / 115200 = 11,
  // so D is 10. At the lowest rate, 10, it is 62500 - 1, which still fits 16 bits.
  const std::uint32_t rounded = (2 * kRateClock + baud) / (2u * baud);
  return static_cast<std::uint16_t>(rounded - 1);
}

}  // namespace loader
