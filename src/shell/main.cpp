// tirnak: the dopplergram window on the board behind the configured COM port.

#include <QApplication>
#include <cstdio>
#include <string>

#include "clock.h"
#include "device_factory.h"
#include "main_window.h"
#include "runtime_dir.h"
#include "screenshot_writer.h"
#include "simulated_board.h"
#include "stop_signals.h"

int main(int argc, char** argv) {
  // Before Qt starts threads of its own, so that none of them takes the signals.
  shell::BlockStopSignals();
  if (std::string error; !platform::EnsureRuntimeDir(error))
    std::fprintf(stderr, "tirnak: %s\n", error.c_str());
  QApplication app(argc, argv);  // Qt takes its own options; the program reads none
  QApplication::setApplicationName(QStringLiteral("Quenmark"));
  platform::SteadyClock clock;
  platform::DeviceFactory devices(clock, &board::OpenSimulatedBoard);
  shell::TForm1 form(devices);
  form.show();
  new shell::StopSignals(form);
  // QUENMARK_SCREENSHOT names a PNG file that gets a picture of the window every minute.
  if (const QString shot = qEnvironmentVariable("QUENMARK_SCREENSHOT"); !shot.isEmpty())
    new shell::ScreenshotWriter(form, shot);
  return QApplication::exec();
}
