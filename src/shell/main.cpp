// tirnak: the dopplergram window on the board behind the configured COM port.

#include <signal.h>

#include <QApplication>
#include <cstdio>
#include <string>

#include "clock.h"
#include "device_factory.h"
#include "audio_capture.h"
#include "audio_library_lines.h"
#include "main_window.h"
#include "printable_text.h"
#include "sdr_devices.h"
#include "runtime_dir.h"
#include "screenshot_writer.h"
#include "simulated_board.h"
#include "stop_signals.h"

int main(int argc, char** argv) {
  // First, while no thread exists.
  const board::AudioLibraryLines quietAudioLibrary;
  // A broken pipe is an ordinary write failure, told where the write was made.
  ::signal(SIGPIPE, SIG_IGN);
  // Before Qt starts a thread, so that none of them takes a stop signal instead.
  shell::BlockStopSignals();
  if (std::string error; !platform::EnsureRuntimeDir(error))
    std::fprintf(stderr, "tirnak: %s\n", texts::PrintableText(error).c_str());
  QApplication app(argc, argv);  // Qt takes its own options; the program reads none
  QApplication::setApplicationName(QStringLiteral("Quenmark"));
  platform::SteadyClock clock;
  platform::DeviceFactory devices(clock, &board::OpenSimulatedBoard);
  shell::TForm1 form(devices);
  // Setup offers, beside the serial adapters and the simulated board, the sound inputs and the
  // receivers found when it opens. An SDR starts with its dial at 9999 kHz (10 MHz at 1 kHz);
  // the [ports] entry it writes can be edited for another.
  form.SetPortChoiceLister([] {
    auto choices = shell::SerialAndSimulatedChoices();
    std::vector<board::AudioDevice> inputs;
    std::optional<int> defaultNumber;
    std::string error;
    if (board::ListAudioInputs(inputs, defaultNumber, error)) {
      for (const auto& input : inputs) {
        const bool plain = input.name.find(',') == std::string::npos;
        choices.push_back({"sound input " + input.name,
                           "sim:signal=audio:" + (plain ? input.name : std::to_string(input.number))});
      }
    }
    for (const auto& sdr : sdr::ListSdrDevices()) {
      choices.push_back({"SDR " + sdr.label, "sim:signal=sdr,rf=9999000," + sdr.arguments});
    }
    return choices;
  });
  // A stop signal closes the window as its close button does: the shutdown sequence runs
  // (or waits for a boot to end), then the program ends; an open box does not hold it.
  shell::StopSignals stop([&form](int) {
    form.close();
    if (!form.isVisible()) QApplication::quit();
  });
  form.show();
  // QUENMARK_SCREENSHOT names a PNG file that gets a picture of the window every minute.
  if (const QString shot = qEnvironmentVariable("QUENMARK_SCREENSHOT"); !shot.isEmpty())
    new shell::ScreenshotWriter(form, shot);
  return QApplication::exec();
}
