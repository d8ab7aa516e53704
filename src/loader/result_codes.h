#pragma once
// Result codes of a boot. 0..10 are the protocol's own; the codes above 10 are this loader's
// refusals of input that the DSP tools never write.

#include <cstdint>

namespace loader {

constexpr std::int16_t kLoadOk = 0;
constexpr std::int16_t kCantOpenFile = 1;
constexpr std::int16_t kShortFileHeader = 2;
constexpr std::int16_t kNotCld = 3;
constexpr std::int16_t kNotAbsolute = 4;
constexpr std::int16_t kTooManySections = 5;
constexpr std::int16_t kShortRuntimeHeader = 6;
constexpr std::int16_t kHandshakeTimeout = 7;
constexpr std::int16_t kShortSectionHeader = 8;
constexpr std::int16_t kShortSectionData = 9;
constexpr std::int16_t kNoStartAck = 10;
// A section the board cannot take: repeat block of more than one location, odd L count,
// memory space outside P/X/Y/L, address or count beyond 16 bits.
constexpr std::int16_t kBadSection = 11;
// A load rate below 10 bit/s (its rate value would not fit in 16 bits).
constexpr std::int16_t kBadRate = 12;
// The program began shutting down while the loader waited.
constexpr std::int16_t kCancelled = 13;
// The port hung up during the boot (the device was pulled, the far end went away): what
// was sent after that never reached the board.
constexpr std::int16_t kPortLost = 14;

constexpr std::int16_t kLastCode = kPortLost;

}  // namespace loader
