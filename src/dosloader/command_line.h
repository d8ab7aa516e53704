#pragma once
// morstel's command line: options anywhere ("/" or "-", any case), file names as typed; an
// absolute path (a "/" argument with a second "/") is a file name.

#include <cstdint>
#include <string>
#include <vector>

namespace dosloader {

constexpr std::uint16_t kDefaultLoadRate = 57'600;  // [bit/s]
constexpr std::uint16_t kNoStartAddress = 0xF000;
constexpr std::size_t kMaxFileNames = 10;
// Load rates the loader can agree with the board [bit/s]; below 10 the rate value would not
// fit its 16 bits.
constexpr long kMinLoadRate = 10;
constexpr long kMaxLoadRate = 65'535;
// The board's receiver takes bytes sent within 3 % of its own rate; a load rate whose UART
// rate and board rate lie further apart can never load.
constexpr double kLineRateTolerance = 0.03;

struct CommandLine {
  bool ShowUsage = false;                     // no arguments, or a help request
  std::uint16_t LoadRate = kDefaultLoadRate;  // [bit/s]
  int PortNumber = 1;                         // COM1..COM4
  bool StartRequested = false;
  std::uint16_t StartAddress = kNoStartAddress;
  std::vector<std::string> FileNames;  // in command-line order, ".cld" added where needed
};

struct ParseResult {
  CommandLine Line;
  std::string Error;  // non-empty: the command line is refused, with this reason
  bool Ok() const { return Error.empty(); }
};

// Reads the arguments (without the program name). Never touches anything.
ParseResult ParseCommandLine(const std::vector<std::string>& args);

// Why a load rate cannot load, or empty when it can: the UART runs at 115200 / divisor and
// the board at 625000 / (D + 1), which must agree within kLineRateTolerance.
std::string LoadRateProblem(std::uint16_t rate);

// 0xF000, then each hexadecimal digit shifted in (modulo 65536); other characters are skipped.
std::uint16_t ParseHex(const std::string& text);

// The eight lines printed without arguments or on --help, each ending in "\n".
const std::string& UsageText();

}  // namespace dosloader
