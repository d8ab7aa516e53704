#pragma once
// The board's boot firmware as a byte-at-a-time state machine, apart from line timing:
// after a reset listening for the rate value D (word16); then taking load-block (selectors
// 0..3), start (4) and end (5) commands. Unknown selectors are ignored. An end command goes
// back to listening for a rate value.

#include <cstdint>
#include <optional>
#include <vector>

#include "board_memory.h"

namespace board {

constexpr double kBootRate = 1200;     // [bit/s] the rate the firmware listens at
constexpr double kRateClock = 625000;  // [bit/s] load rate = kRateClock / (D + 1)

enum class BoardState { Boot, Loading, Running, Ended };
const char* BoardStateName(BoardState state);

class BootFirmware {
 public:
  struct Reaction {
    bool answer = false;       // the rate value arrived: answer, listen at LoadRate()
    bool acknowledge = false;  // a start command arrived: acknowledge, run StartAddress()
    bool ended = false;        // an end command arrived: listen at kBootRate again
  };

  // Into the boot state, forgetting any half-received command; memory is kept.
  void Reset();
  // A byte received while not running.
  Reaction Take(std::uint8_t b);
  // Straight into the running state without a boot (a line that carries no reset).
  void RunWithoutBoot() { state_ = BoardState::Running; }
  // As after a load of our DSP program and a start at its entry address: its identification
  // block in P, running.
  void RunPreloadedProgram();

  BoardState state() const { return state_; }
  double LoadRate() const { return kRateClock / (rateValue_ + 1.0); }  // [bit/s]
  std::optional<std::uint16_t> StartAddress() const { return startAddress_; }
  const BoardMemory& memory() const { return memory_; }

 private:
  enum class Phase { Selector, BlockHeader, BlockData, StartAddress };
  void TakeCommandByte(std::uint8_t b, Reaction& reaction);
  void StoreWord(std::uint32_t word);

  BoardState state_ = BoardState::Boot;
  std::vector<std::uint8_t> collected_;  // bytes of the field being read
  std::uint16_t rateValue_ = 0;
  Phase phase_ = Phase::Selector;
  int space_ = 0;              // 0..3: P, X, Y, L
  std::uint16_t address_ = 0;  // next location of the block
  std::uint32_t locationsLeft_ = 0;
  bool secondHalf_ = false;  // L: the next word goes to Y
  std::optional<std::uint16_t> startAddress_;
  BoardMemory memory_;  // survives resets, as RAM does
};

}  // namespace board
