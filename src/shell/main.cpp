// tirnak: the dopplergram window on the board behind the configured COM port.

#include <signal.h>

#include <QApplication>

#include "clock.h"
#include "device_factory.h"
#include "main_window.h"
#include "simulated_board.h"

int main(int argc, char** argv) {
  // A broken pipe is an ordinary write failure, told where the write was made.
  ::signal(SIGPIPE, SIG_IGN);
  QApplication app(argc, argv);  // Qt takes its own options; the program reads none
  QApplication::setApplicationName(QStringLiteral("Quenmark"));
  platform::SteadyClock clock;
  platform::DeviceFactory devices(clock, &board::OpenSimulatedBoard);
  shell::TForm1 form(devices);
  form.show();
  return QApplication::exec();
}
