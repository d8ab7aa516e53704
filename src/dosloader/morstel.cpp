#include "morstel.h"

#include "boot_loader.h"
#include "command_line.h"
#include "printable_text.h"
#include "uart_driver.h"

namespace dosloader {

int RunMorstel(const std::vector<std::string>& args, std::ostream& out, std::ostream& err,
               platform::PortIo& io, platform::Clock& clock) {
  const ParseResult parsed = ParseCommandLine(args);
  if (!parsed.Ok()) {
    err << "morstel: " << texts::PrintableText(parsed.Error) << "\n";
    return kExitFailure;
  }
  const CommandLine& line = parsed.Line;
  if (line.ShowUsage) {
    out << UsageText();
    return kExitOk;
  }

  UartDriver driver(io, clock);
  driver.SelectPort(line.PortNumber);
  std::string error;
  if (!io.Claim(UartDriver::PortBase(line.PortNumber), error)) {
    err << "morstel: " << texts::PrintableText(error) << "\n";
    return kExitFailure;
  }
  // A rate the device cannot run at would load nothing; find out before the board is reset.
  if (!line.FileNames.empty() &&
      !io.AcceptsRate(UartDriver::PortBase(line.PortNumber),
                      static_cast<std::uint32_t>(UartDriver::DivisorRate(line.LoadRate)), error)) {
    err << "morstel: " << texts::PrintableText(error) << "\n";
    return kExitFailure;
  }

  loader::BootLoader boot(driver, loader::Variant::Console);
  driver.ResetBoard();
  bool start = line.StartRequested;
  int lastCode = 0;
  for (const std::string& name : line.FileNames) {
    boot.BootBoard(name, line.LoadRate, false);
    lastCode = boot.TakeBootResult();
    if (lastCode > 0) start = false;
    out << texts::PrintableText(name) << ": "
        << loader::BootMessage(lastCode, loader::Variant::Console) << "\n"
        << std::flush;
  }
  if (start) {
    const std::uint16_t address =
        line.StartAddress == kNoStartAddress ? boot.LastStartAddress() : line.StartAddress;
    boot.StartBoard(address);
    lastCode = boot.TakeBootResult();
    out << (lastCode == 0 ? std::string("EVM running")
                          : loader::BootMessage(lastCode, loader::Variant::Console))
        << "\n";
  }
  io.Drain();
  out.flush();
  return lastCode > 0 ? kExitFailure : kExitOk;
}

}  // namespace dosloader
