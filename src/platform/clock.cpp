/*
 * Turns the system's clocks and a settable virtual time into microsecond counts, with times of day
 * taken from the local zone or by remainder of a day.
 */
#include "clock.h"

#include <chrono>
#include <ctime>
#include <thread>

namespace platform {

Micros SteadyClock::Now() const {
  using namespace std::chrono;
  return duration_cast<microseconds>(steady_clock::now().time_since_epoch()).count();
}

Micros SteadyClock::TimeOfDay() const {
  using namespace std::chrono;
  const auto wall = system_clock::now();
  const std::time_t secs = system_clock::to_time_t(wall);
  std::tm local{};
  localtime_r(&secs, &local);
  const Micros sub = duration_cast<microseconds>(wall.time_since_epoch()).count() % kMicrosPerSecond;
  // 01:02:03 local is 3723 s, plus the part of a second; before 1970 that remainder is negative,
  // so a second is added.
  return ((local.tm_hour * 60 + local.tm_min) * 60 + local.tm_sec) * kMicrosPerSecond +
         (sub < 0 ? sub + kMicrosPerSecond : sub);
}

Micros Clock::Utc() const {
  using namespace std::chrono;
  return duration_cast<microseconds>(system_clock::now().time_since_epoch()).count();
}

void SteadyClock::SleepUntil(Micros t) {
  const Micros now = Now();
  if (t > now) std::this_thread::sleep_for(std::chrono::microseconds(t - now));
}

Micros VirtualClock::TimeOfDay() const {
  Micros t = (now_ + dayOffset_) % kMicrosPerDay;
  // The remainder keeps the sign of t: -1 µs becomes the last microsecond of the day.
  return t < 0 ? t + kMicrosPerDay : t;
}

Micros UtcDayClock::TimeOfDay() const {
  const Micros t = clock_.Utc() % kMicrosPerDay;
  return t < 0 ? t + kMicrosPerDay : t;
}

}  // namespace platform
