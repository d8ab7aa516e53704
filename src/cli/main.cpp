// quenmark: the project's command-line tool. The first word names the subcommand.

#include <QGuiApplication>
#include <cstdio>

#include "audio_library_lines.h"
#include "console.h"
#include "printable_text.h"
#include "simulated_board.h"
#include "subcommand.h"

namespace {

// Qt's own notes (a missing runtime directory, font lookups) are not the user's business: the
// console shows errors and the subcommand's warnings only.
void QuietQtMessages(QtMsgType type, const QMessageLogContext&, const QString& message) {
  if (type == QtCriticalMsg || type == QtFatalMsg)
    std::fprintf(stderr, "quenmark: %s\n",
                 texts::PrintableText(message.toLocal8Bit().toStdString()).c_str());
}

}  // namespace

int main(int argc, char** argv) {
  // First, while no thread exists.
  const board::AudioLibraryLines quietAudioLibrary;
  qInstallMessageHandler(&QuietQtMessages);
  // Fonts for the pictures' texts need a GUI application; no window is ever shown.
  if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
  int qtArgc = 1;  // Qt sees no options: every word is the subcommand's
  QGuiApplication app(qtArgc, argv);
  cli::Console console = cli::Console::Standard(QM_VERSION);
  cli::ProgramParts parts;
  parts.simulatedBoard = &board::OpenSimulatedBoard;
  parts.simulatedBoardProblem = &board::SimulatedBoardProblem;
  parts.tappedSimulatedBoard = [](cli::ProgramParts::InputTap tap) -> platform::SimulatedBoardOpener {
    return [tap](const std::string& options, platform::Clock& clock, std::string& error)
               -> std::unique_ptr<platform::SerialDevice> {
      return board::MakeSimulatedBoard(options, clock, error, tap);
    };
  };
  parts.simulatedBoardFrom = [](cli::ProgramParts::SourceMaker source) -> platform::SimulatedBoardOpener {
    return [source](const std::string& options, platform::Clock& clock, std::string& error)
               -> std::unique_ptr<platform::SerialDevice> {
      return board::MakeSimulatedBoard(options, clock, error, {}, source);
    };
  };
  return cli::RunQuenmark(cli::Args(argv, argv + argc), console, parts);
}
