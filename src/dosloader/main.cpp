// morstel: loads DSP load files into the board over a serial port and can start it.

#include <signal.h>

#include <filesystem>
#include <iostream>
#include <string>
#include <system_error>
#include <vector>

#include "clock.h"
#include "device_factory.h"
#include "morstel.h"
#include "port_selector.h"
#include "program_files.h"
#include "simulated_board.h"

namespace {

// The directory of the running program; the port map is the tirnak.ini found from it.
std::string ProgramDirectory(const char* argv0) {
  std::error_code ec;
  std::filesystem::path self = std::filesystem::read_symlink("/proc/self/exe", ec);
  if (ec) self = std::filesystem::absolute(argv0 ? argv0 : "", ec);
  return self.parent_path().string() + "/";
}

}  // namespace

int main(int argc, char** argv) {
  // A broken pipe on standard output is an ordinary write failure, not the end.
  ::signal(SIGPIPE, SIG_IGN);
  const std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + argc);
  platform::SteadyClock clock;
  platform::DeviceFactory factory(clock, &board::OpenSimulatedBoard);
  const platform::ProgramFiles files =
      platform::LocateProgramFiles(ProgramDirectory(argc > 0 ? argv[0] : nullptr));
  dosloader::PortSelector ports(factory, platform::SettingsDir(files));
  return dosloader::RunMorstel(args, std::cout, std::cerr, ports, clock);
}
