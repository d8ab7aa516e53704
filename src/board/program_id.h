#pragma once
// The identification block that mkcld writes into tirnak.cld: four words at P:0FF0 spelling
// "TIR" "NAK" "DSP" and the version (major in the top byte). After a start, the simulated
// board runs its DSP program only when P memory holds this block with major version 1 and the
// start command names the program's entry address.

#include <array>
#include <cstdint>

namespace board {

constexpr std::uint16_t kProgramIdAddress = 0x0FF0;  // in P memory
constexpr std::array<std::uint32_t, 3> kProgramIdWords{0x544952, 0x4E414B, 0x445350};
constexpr std::uint32_t kProgramMajorVersion = 1;       // top byte of the word after the id
constexpr std::uint16_t kProgramEntryAddress = 0x0040;  // in P memory, where its code begins

}  // namespace board
