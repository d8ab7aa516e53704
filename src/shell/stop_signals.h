#pragma once
// SIGINT and SIGTERM (Ctrl-C in a terminal, a session or service manager's stop) close the
// window as its close button does, so that the shutdown sequence runs (the board reset, the
// port and the log closed) before the program ends, instead of the process just dying.

#include <QObject>

class QSocketNotifier;
class QWidget;

namespace shell {

// Holds SIGINT and SIGTERM back from the default action, in this thread and in every thread
// started after it, so that StopSignals can take them. Call first thing in main.
void BlockStopSignals();
// Lets them act as before (tests).
void UnblockStopSignals();

class StopSignals : public QObject {
  Q_OBJECT

 public:
  // Watches for the blocked signals; each one closes window. Once the window has closed,
  // the program ends even when a message box is still open over it.
  explicit StopSignals(QWidget& window);
  ~StopSignals() override;

  bool Watching() const { return fd_ >= 0; }

 private:
  void Arrived();

  QWidget& window_;
  int fd_ = -1;  // signalfd for SIGINT and SIGTERM
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace shell
