#pragma once
// Lets time pass on the virtual clock through a driver's waits, with Qt's queued calls run
// after each. A wait that returns without moving the clock (a device that is not on the
// virtual clock, such as a real serial device, polls on the wall clock instead) would spin
// for ever: after many such turns in a row the test fails instead of hanging.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include "clock.h"

namespace quenmark::testing {

// A wait may return at once when input is already due; this many in a row never happen on
// the virtual clock.
constexpr int kStillWaitsAllowed = 100;

// wait(timeout) waits for the driver's next event, at most timeout on the clock.
template <typename Wait>
void RunOnVirtualClock(platform::VirtualClock& clock, platform::Micros duration, Wait&& wait) {
  const platform::Micros end = clock.Now() + duration;
  int still = 0;
  while (clock.Now() < end) {
    const platform::Micros before = clock.Now();
    wait(end - before);
    QCoreApplication::processEvents();
    if (clock.Now() != before) {
      still = 0;
    } else if (++still == kStillWaitsAllowed) {
      ADD_FAILURE() << "the virtual clock stood still at " << before << " us for " << still
                    << " waits: is a device open that is not on it?";
      return;
    }
  }
  QCoreApplication::processEvents();
}

}  // namespace quenmark::testing
