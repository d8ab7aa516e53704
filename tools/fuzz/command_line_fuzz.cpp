// libFuzzer target: any arguments to morstel, parsed and then run in-process on the virtual
// clock against a simulated board that never answers.
//   - A refused command line is one line on standard error and exit status 1, and nothing
//     touches the port; no arguments print the usage.
//   - An accepted one keeps every name that is not an option, in order, with ".cld" added
//     to a name without a dot, and its port, rate and start within their ranges.
//   - The run ends (status 0 or 1) with one line per file, and one for the start if asked and
//     not cancelled by a failed load. (Run in an empty folder: no name finds a file.)

#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "clock.h"
#include "command_line.h"
#include "emulated_uart8250.h"
#include "fuzz_input.h"
#include "morstel.h"
#include "simulated_board.h"

namespace {

std::size_t CountLines(const std::string& text) {
  std::size_t n = 0;
  for (char c : text) n += c == '\n';
  return n;
}

bool IsOptionText(const std::string& arg) {
  if (arg.empty()) return false;
  if (arg[0] == '-') return true;
  return arg[0] == '/' && arg.find('/', 1) == std::string::npos;
}

bool AsksForHelp(const std::string& arg) {
  std::string upper = arg;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return upper == "--HELP" || upper == "-H" || upper == "/H" || upper == "-?" || upper == "/?";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input in(data, size);
  std::vector<std::string> args;
  const std::size_t count = in.Below(14);
  for (std::size_t k = 0; k < count; ++k)
    args.push_back(in.Bool() ? in.TextOf("/-bBpPgGoO0123456789$aF.x", 0, 8) : in.Text(12));

  const dosloader::ParseResult parsed = dosloader::ParseCommandLine(args);
  if (parsed.Ok()) {
    const dosloader::CommandLine& line = parsed.Line;
    // No arguments, or a help word among them (--help, -h, /h, -?, /?), asks for the usage.
    fuzz::Require(line.ShowUsage ==
                  (args.empty() || std::any_of(args.begin(), args.end(), AsksForHelp)));
    fuzz::Require(line.PortNumber >= 1 && line.PortNumber <= 4);
    fuzz::Require(line.LoadRate >= dosloader::kMinLoadRate);
    fuzz::Require(line.FileNames.size() <= dosloader::kMaxFileNames);
    std::vector<std::string> names;
    for (const std::string& a : args)
      if (!IsOptionText(a)) names.push_back(a.find('.') == std::string::npos ? a + ".cld" : a);
    // (The usage is all a help word gives: no names are taken then.)
    fuzz::Require(line.ShowUsage ? line.FileNames.empty() : names == line.FileNames);
  }

  // Names that could reach real files are kept out of the run; everything else goes.
  for (const std::string& a : args)
    if (!a.empty() && !IsOptionText(a)) return 0;
  platform::VirtualClock clock;
  platform::EmulatedUart8250 uart(clock, [&clock](int, std::string& error) {
    return board::OpenSimulatedBoard("answer=none,ack=none", clock, error);
  });
  std::ostringstream out, err;
  const int status = dosloader::RunMorstel(args, out, err, uart, clock);
  fuzz::Require(status == 0 || status == 1);
  if (!parsed.Ok()) {
    fuzz::Require(status == 1 && out.str().empty() && CountLines(err.str()) == 1);
    fuzz::Require(err.str().rfind("morstel: ", 0) == 0);
    fuzz::Require(uart.Device(1) == nullptr && uart.Device(parsed.Line.PortNumber) == nullptr);
  } else if (parsed.Line.ShowUsage) {
    fuzz::Require(status == 0 && out.str() == dosloader::UsageText());
  } else {
    // No load file is there to find, and a failed load cancels the start.
    const bool startLine = parsed.Line.StartRequested && parsed.Line.FileNames.empty();
    const std::size_t expected = parsed.Line.FileNames.size() + (startLine ? 1 : 0);
    fuzz::Require(err.str().empty() && CountLines(out.str()) == expected);
  }
  return 0;
}
