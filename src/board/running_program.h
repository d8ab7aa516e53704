#pragma once
// A program that the simulated board runs after a start command: it takes the host's bytes
// one at a time and produces the bytes it sends, paced on the board's clock.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "clock.h"

namespace board {

class RunningProgram {
 public:
  virtual ~RunningProgram() = default;
  // The line rate the program talks at [bit/s].
  virtual std::uint32_t LineRate() const = 0;
  // A byte received from the host at time t [µs, the board clock's Now()].
  virtual void HostByte(std::uint8_t b, platform::Micros t) = 0;
  // Appends the bytes that are ready to go out by time t [µs]; the board puts them on the
  // line at the program's rate, after what is already queued.
  virtual void Produce(platform::Micros t, std::vector<std::uint8_t>& out) = 0;
  // When Produce will next have bytes [µs]; nullopt for a program that stays silent.
  virtual std::optional<platform::Micros> NextOutputTime() const = 0;
};

// Makes the program that runs after a start, given the start time [µs]. Returns nullptr for
// a board that stays silent after its acknowledgement.
using ProgramFactory = std::function<std::unique_ptr<RunningProgram>(platform::Micros startTime)>;

}  // namespace board
