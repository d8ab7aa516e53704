#include "command_line.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <optional>

#include "boot_loader.h"
#include "uart_driver.h"

namespace dosloader {
namespace {

std::string UpperCased(std::string text) {
  for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

// Lower-case letters give -1 too, so text has to be upper-cased first, as ParseCommandLine does
// with each option.
int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// A whole number, decimal or "$" hexadecimal, maybe negative. False for anything else (empty,
// a letter, a stray sign), which leaves the option without effect. Values saturate far above
// the largest rate, so a long string of digits cannot overflow.
bool ParseWholeNumber(const std::string& text, long& value) {
  std::size_t i = 0;
  const bool negative = i < text.size() && text[i] == '-';
  if (negative) ++i;
  int radix = 10;
  if (i < text.size() && text[i] == '$') {
    radix = 16;
    ++i;
  }
  if (i == text.size()) return false;
  constexpr long kSaturation = 1L << 40;
  long result = 0;
  for (; i < text.size(); ++i) {
    const int digit =
        radix == 16 ? HexDigit(text[i])
                    : (std::isdigit(static_cast<unsigned char>(text[i])) ? text[i] - '0' : -1);
    if (digit < 0) return false;
    result = result * radix + digit;
    if (result > kSaturation) result = kSaturation;
  }
  value = negative ? -result : result;
  return true;
}

// "/" and "-" begin options; but a "/" argument with another "/" in it is an absolute path
// (no option holds a second "/"), which would otherwise be dropped as an unknown option.
bool IsOption(const std::string& arg) {
  if (arg.empty()) return false;
  if (arg[0] == '-') return true;
  return arg[0] == '/' && arg.find('/', 1) == std::string::npos;
}

// "--help", or the letter h or "?" alone after "/" or "-": the usage, whatever else is given.
bool AsksForHelp(const std::string& arg) {
  const std::string upper = UpperCased(arg);
  return upper == "--HELP" || upper == "-H" || upper == "/H" || upper == "-?" || upper == "/?";
}

// A dot anywhere keeps the name as typed: "prog" becomes "prog.cld", while "prog.bin" is left
// alone.
std::string WithExtension(const std::string& name) {
  return name.find('.') == std::string::npos ? name + ".cld" : name;
}

}  // namespace

std::string LoadRateProblem(std::uint16_t rate) {
  if (!loader::RateIsValid(rate)) return "baud rate " + std::to_string(rate) + " is too low";
  constexpr double kBoardRateClock = 625'000;  // [bit/s] the board's rate at D = 0
  // The divisor is cut to a whole number, so the port may run off the requested rate: 50000 gives
  // 115200 / 50000 = 2 and a real 57600 bit/s.
  const double host = UartDriver::DivisorRate(rate);
  const double board = kBoardRateClock / (loader::RateValue(rate) + 1.0);
  // The small slack keeps an exact 3 % inside despite rounding.
  if (std::fabs(host / board - 1.0) <= kLineRateTolerance + 1e-12) return {};
  return "baud rate " + std::to_string(rate) + " cannot load: the port would run at " +
         std::to_string(std::lround(host)) + " bit/s and the board at " +
         std::to_string(std::lround(board)) + " bit/s, more than " +
         std::to_string(std::lround(kLineRateTolerance * 100)) + "% apart";
}

std::uint16_t ParseHex(const std::string& text) {
  // This start value is also the answer when text holds no digit, which RunMorstel takes to mean
  // the last file's start address. Any digit pushes the F out: for "O1FFF" the O is skipped, and
  // the value runs 0001, 001F, 01FF, 1FFF.
  unsigned value = kNoStartAddress;
  for (const char c : text) {
    const int digit = HexDigit(c);
    if (digit >= 0) value = (value * 16 + static_cast<unsigned>(digit)) & 0xFFFF;
  }
  return static_cast<std::uint16_t>(value);
}

ParseResult ParseCommandLine(const std::vector<std::string>& args) {
  ParseResult result;
  CommandLine& line = result.Line;
  if (args.empty() || std::any_of(args.begin(), args.end(), AsksForHelp)) {
    line.ShowUsage = true;
    return result;
  }
  // A later rate overrides an earlier one, so only the last one given is checked.
  std::optional<long> rate;
  std::string rateText;
  for (const std::string& arg : args) {
    if (!IsOption(arg)) {
      if (line.FileNames.size() == kMaxFileNames) {
        result.Error = "too many file names (at most " + std::to_string(kMaxFileNames) + ")";
        return result;
      }
      line.FileNames.push_back(WithExtension(arg));
      continue;
    }
    const std::string option = UpperCased(arg);
    if (option.size() < 2) continue;  // a lone "/" or "-" selects nothing
    const std::string rest = option.substr(2);
    switch (option[1]) {
      case 'B': {
        long value = 0;
        if (!ParseWholeNumber(rest, value)) break;
        rate = value;
        rateText = arg.substr(2);
        break;
      }
      case 'P':
        if (rest.empty() || rest[0] < '1' || rest[0] > '4') {
          result.Error = "bad port in " + arg + " (use /p1 to /p4 for COM1 to COM4)";
          return result;
        }
        line.PortNumber = rest[0] - '0';
        break;
      case 'G':
        line.StartRequested = true;
        line.StartAddress = ParseHex(rest);
        break;
      default:
        break;
    }
  }
  if (rate) {
    if (*rate < kMinLoadRate || *rate > kMaxLoadRate) {
      result.Error = "baud rate " + rateText + " out of range (" + std::to_string(kMinLoadRate) +
                     " to " + std::to_string(kMaxLoadRate) + ")";
      return result;
    }
    line.LoadRate = static_cast<std::uint16_t>(*rate);
    result.Error = LoadRateProblem(line.LoadRate);
  }
  return result;
}

const std::string& UsageText() {
  static const std::string kUsage =
      "MORSTEL [options] <filename> [<filename>...]  [/go]\n"
      "Filenames default extension .CLD\n"
      "\n"
      "Commandline options:\n"
      "/b<baudrate>  : set baudrate, eg /b19200       default 57600\n"
      "/p<comport>   : set comport,  eg /p2           default COM1\n"
      "/go[<hex>]    : start EVM at hex address,  eg /g 1FFF\n"
      "/go           : start EVM running at the start address of the last file\n";
  return kUsage;
}

}  // namespace dosloader
