#pragma once
// Time for everything that waits or paces: a steady clock in the programs, a virtual one in
// tests, so that no test sleeps on the wall clock.

#include <cstdint>

namespace platform {

using Micros = std::int64_t;  // [µs]

constexpr Micros kMicrosPerSecond = 1'000'000;
constexpr Micros kMicrosPerDay = 86'400 * kMicrosPerSecond;

class Clock {
 public:
  virtual ~Clock() = default;
  // Monotonic time [µs] from an arbitrary origin.
  virtual Micros Now() const = 0;
  // Local time of day at Now() [µs since local midnight], 0 <= t < kMicrosPerDay.
  virtual Micros TimeOfDay() const = 0;
  // Calendar time at Now() [µs since 1970-01-01T00:00:00Z], for time stamps; never for a wait.
  // By default the system's clock.
  virtual Micros Utc() const;
  // Returns once Now() >= t: a real clock sleeps, a virtual one jumps there.
  virtual void SleepUntil(Micros t) = 0;
  virtual bool IsVirtual() const { return false; }
};

// The programs' clock: std::chrono::steady_clock, time of day from the local time zone.
class SteadyClock final : public Clock {
 public:
  Micros Now() const override;
  Micros TimeOfDay() const override;
  void SleepUntil(Micros t) override;
};

// Time that moves only when told to, or when code waits on it. Its calendar starts at
// kVirtualUtcStart unless set.
class VirtualClock final : public Clock {
 public:
  static constexpr Micros kVirtualUtcStart = 1'767'268'800 * kMicrosPerSecond;  // 2026-01-01T12:00Z

  explicit VirtualClock(Micros start = 0, Micros timeOfDayAtStart = 12 * 3600 * kMicrosPerSecond)
      : now_(start), dayOffset_(timeOfDayAtStart - start) {}
  Micros Now() const override { return now_; }
  Micros TimeOfDay() const override;
  Micros Utc() const override { return now_ + utcOffset_; }
  void SleepUntil(Micros t) override {
    if (t > now_) now_ = t;
  }
  bool IsVirtual() const override { return true; }
  void Advance(Micros d) { SleepUntil(now_ + d); }
  // Sets the time of day that Now() shows, without moving Now().
  void SetTimeOfDay(Micros t) { dayOffset_ = t - now_; }
  // Sets the calendar time that Now() shows, without moving Now().
  void SetUtc(Micros t) { utcOffset_ = t - now_; }

 private:
  Micros now_;
  Micros dayOffset_;
  Micros utcOffset_ = kVirtualUtcStart - now_;
};

// Another clock whose time of day is UTC's: a station that marks its pictures and its logs in
// UTC, whatever time zone the process runs in. Everything else is the other clock's.
class UtcDayClock final : public Clock {
 public:
  explicit UtcDayClock(Clock& clock) : clock_(clock) {}
  Micros Now() const override { return clock_.Now(); }
  Micros TimeOfDay() const override;
  Micros Utc() const override { return clock_.Utc(); }
  void SleepUntil(Micros t) override { clock_.SleepUntil(t); }
  bool IsVirtual() const override { return clock_.IsVirtual(); }

 private:
  Clock& clock_;
};

}  // namespace platform
