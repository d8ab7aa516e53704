#pragma once
// What the main window owns besides its widgets: one instance of each subsystem's state,
// wired to each other the way the program needs them.

#include <cstdint>
#include <string>

#include "boot_loader.h"
#include "comm_boot_link.h"
#include "comm_port.h"
#include "device_factory.h"
#include "dopplergram.h"
#include "log_sidecar.h"
#include "qt_comm_pump.h"
#include "serial_link.h"
#include "spectrum.h"
#include "spectrum_trace.h"
#include "tick_clock.h"
#include "tuning.h"

namespace shell {

struct FormState {
  FormState(platform::DeviceFactory& devices, const std::string& appDir)
      : clock(devices.clock()),
        ticks(clock),
        driver(devices, appDir),
        link(driver),
        doppler(analysis::ClockTimeOfDay(clock)) {}

  platform::Clock& clock;
  platform::TickClock ticks;
  dsplink::CommDriver driver;
  dsplink::SerialLink link;
  dsplink::QtCommPump pump{driver};
  loader::CommBootLink bootLink{link};
  controls::Tuning tuning;
  analysis::Spectrum spectrum;
  analysis::SpectrumTrace trace;
  analysis::Dopplergram doppler;
  dsplink::LogSidecar sidecar;  // beside the log while logging

  loader::BootLoader loader{bootLink, loader::Variant::Program};

  bool BootMode = false;  // boot the board at start-up; "Reboot EVM" allowed
  bool TickBusy = false;  // set for the duration of one tick
};

}  // namespace shell
