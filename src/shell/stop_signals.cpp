/*
 * Turns blocked signals into plain calls: the constructor opens a signalfd for the set, a
 * QSocketNotifier tells the loop when it is readable, and OnReadable passes on each signal's
 * number.
 */
#include "stop_signals.h"

#include <signal.h>
#include <sys/signalfd.h>
#include <unistd.h>

#include <QSocketNotifier>

namespace shell {
namespace {

sigset_t StopSet() {
  sigset_t set;
  sigemptyset(&set);
  for (const int s : {SIGTERM, SIGINT, SIGHUP}) sigaddset(&set, s);
  return set;
}

}  // namespace

void BlockStopSignals() {
  const sigset_t set = StopSet();
  pthread_sigmask(SIG_BLOCK, &set, nullptr);
}

StopSignals::StopSignals(std::function<void(int)> onSignal, QObject* parent)
    : QObject(parent), onSignal_(std::move(onSignal)) {
  BlockStopSignals();
  const sigset_t set = StopSet();
  fd_ = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
  if (fd_ < 0) return;
  notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
  connect(notifier_, &QSocketNotifier::activated, this, &StopSignals::OnReadable);
}

StopSignals::~StopSignals() {
  // The notifier goes first, so that it never watches a closed descriptor.
  delete notifier_;
  if (fd_ >= 0) ::close(fd_);
}

void StopSignals::OnReadable() {
  signalfd_siginfo info{};
  // The descriptor does not block, so the loop ends once no signal is pending.
  while (::read(fd_, &info, sizeof info) == static_cast<ssize_t>(sizeof info)) {
    if (onSignal_) onSignal_(static_cast<int>(info.ssi_signo));
  }
}

}  // namespace shell
