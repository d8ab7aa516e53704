// tirnak: the dopplergram window on the board behind the configured COM port.

#include <QApplication>
#include <cstdio>
#include <string>

#include "clock.h"
#include "device_factory.h"
#include "main_window.h"
#include "runtime_dir.h"
#include "simulated_board.h"

int main(int argc, char** argv) {
  if (std::string error; !platform::EnsureRuntimeDir(error))
    std::fprintf(stderr, "tirnak: %s\n", error.c_str());
  QApplication app(argc, argv);  // Qt takes its own options; the program reads none
  QApplication::setApplicationName(QStringLiteral("Quenmark"));
  platform::SteadyClock clock;
  platform::DeviceFactory devices(clock, &board::OpenSimulatedBoard);
  shell::TForm1 form(devices);
  form.show();
  return QApplication::exec();
}
