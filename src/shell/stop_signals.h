#pragma once
// SIGTERM, SIGINT and SIGHUP (a logout, kill, a service manager, Ctrl+C) as events of the Qt
// loop, so that they end the program through the window's own close path rather than at
// once. The signals are blocked and read from a signalfd; nothing runs in a signal handler.

#include <QObject>
#include <functional>

class QSocketNotifier;

namespace shell {

// Blocks the three signals in the calling thread, and so in every thread it starts later:
// call it first in main, before Qt starts any thread that could take them instead.
void BlockStopSignals();

class StopSignals : public QObject {
  Q_OBJECT
 public:
  // onSignal gets the signal's number, on the loop's thread.
  explicit StopSignals(std::function<void(int)> onSignal, QObject* parent = nullptr);
  ~StopSignals() override;
  StopSignals(const StopSignals&) = delete;
  StopSignals& operator=(const StopSignals&) = delete;

  bool Watching() const { return fd_ >= 0; }

 private:
  void OnReadable();

  std::function<void(int)> onSignal_;
  int fd_ = -1;
  QSocketNotifier* notifier_ = nullptr;
};

}  // namespace shell
