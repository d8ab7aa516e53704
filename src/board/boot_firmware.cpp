/*
 * Takes the host's bytes one at a time and turns them into memory writes and state changes. Take
 * chooses by state_; while loading, phase_ says which field a byte belongs to, and collected_
 * gathers the field until it is whole. The Reaction tells the caller what to do on the line, since
 * nothing here sends or waits.
 */
#include "boot_firmware.h"

#include "program_id.h"

namespace board {

namespace {
constexpr std::uint8_t kStartCommand = 4;
constexpr std::uint8_t kEndCommand = 5;
constexpr int kSpaceL = 3;
}  // namespace

const char* BoardStateName(BoardState state) {
  switch (state) {
    case BoardState::Boot:
      return "boot";
    case BoardState::Loading:
      return "loading";
    case BoardState::Running:
      return "running";
    case BoardState::Ended:
      return "ended";
  }
  return "?";
}

// The block fields need no clearing, as the next block header sets them before data is taken.
void BootFirmware::Reset() {
  state_ = BoardState::Boot;
  collected_.clear();
  phase_ = Phase::Selector;
}

void BootFirmware::RunPreloadedProgram() {
  for (std::size_t i = 0; i < kProgramIdWords.size(); ++i)
    memory_.Write(Space::P, static_cast<std::uint16_t>(kProgramIdAddress + i), kProgramIdWords[i]);
  // The version goes in the upper 8 bits, where HoldsProgramId looks for it.
  memory_.Write(Space::P, static_cast<std::uint16_t>(kProgramIdAddress + kProgramIdWords.size()),
                kProgramMajorVersion << 16);
  startAddress_ = kProgramEntryAddress;
  state_ = BoardState::Running;
}

BootFirmware::Reaction BootFirmware::Take(std::uint8_t b) {
  Reaction reaction;
  switch (state_) {
    case BoardState::Boot:
    case BoardState::Ended:
      collected_.push_back(b);
      if (collected_.size() == 2) {
        // High byte first: 0x00 0x1F gives D = 31, a load rate of 625000 / 32 = 19531.25 bit/s.
        rateValue_ = static_cast<std::uint16_t>(collected_[0] << 8 | collected_[1]);
        collected_.clear();
        phase_ = Phase::Selector;
        state_ = BoardState::Loading;
        reaction.answer = true;
      }
      break;
    case BoardState::Loading:
      TakeCommandByte(b, reaction);
      break;
    case BoardState::Running:
      break;
  }
  return reaction;
}

void BootFirmware::TakeCommandByte(std::uint8_t b, Reaction& reaction) {
  switch (phase_) {
    case Phase::Selector:
      if (b <= kSpaceL) {
        space_ = b;
        phase_ = Phase::BlockHeader;
      } else if (b == kStartCommand) {
        phase_ = Phase::StartAddress;
      } else if (b == kEndCommand) {
        state_ = BoardState::Ended;
        reaction.ended = true;
      }
      return;
    case Phase::BlockHeader:
      collected_.push_back(b);
      if (collected_.size() == 4) {
        address_ = static_cast<std::uint16_t>(collected_[0] << 8 | collected_[1]);
        locationsLeft_ = static_cast<std::uint32_t>(collected_[2] << 8 | collected_[3]);
        collected_.clear();
        secondHalf_ = false;
        // A block of no locations has no data, so the next byte is a selector again. The header 01
        // 00 00 02 means two locations from 0x0100: 6 data bytes for P, X or Y, 12 for L.
        phase_ = locationsLeft_ > 0 ? Phase::BlockData : Phase::Selector;
      }
      return;
    case Phase::BlockData:
      collected_.push_back(b);
      if (collected_.size() == 3) {
        StoreWord(
            static_cast<std::uint32_t>(collected_[0] << 16 | collected_[1] << 8 | collected_[2]));
        collected_.clear();
        // After the X half of the last L location the count is still 1, so the Y half is taken as
        // data.
        if (locationsLeft_ == 0) phase_ = Phase::Selector;
      }
      return;
    case Phase::StartAddress:
      collected_.push_back(b);
      if (collected_.size() == 2) {
        startAddress_ = static_cast<std::uint16_t>(collected_[0] << 8 | collected_[1]);
        collected_.clear();
        phase_ = Phase::Selector;
        state_ = BoardState::Running;
        reaction.acknowledge = true;
      }
      return;
  }
}

void BootFirmware::StoreWord(std::uint32_t word) {
  if (space_ == kSpaceL) {
    // An L location is X and Y at one address: first word to X, second to Y.
    memory_.Write(secondHalf_ ? Space::Y : Space::X, address_, word);
    if (!secondHalf_) {
      secondHalf_ = true;
      return;
    }
    secondHalf_ = false;
  } else {
    // Selectors 0..2 match the order of Space's values P, X, Y.
    memory_.Write(static_cast<Space>(space_), address_, word);
  }
  // The address wraps from 0xFFFF to 0. For L this is reached after the second word.
  address_ = static_cast<std::uint16_t>(address_ + 1);
  --locationsLeft_;
}

}  // namespace board
