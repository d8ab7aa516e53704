#pragma once
// The board loader that both programs carry: resets the board, agrees a load rate, sends a
// load file's sections as load-block commands and ends with a start or an end command.
// Outcomes are result codes 0..10 (and the loader's own refusals and a lost port above
// them); the loader never shows anything.

#include <cstdint>
#include <functional>
#include <string>

#include "boot_link.h"
#include "tick_clock.h"
#include "load_file.h"

namespace loader {

enum class Variant {
  Program,  // tirnak: comm driver, break as the handshake answer, start in BootBoard
  Console,  // morstel: UART, any byte as the answer, separate StartBoard, pending failure
};

// Messages of the result codes for a variant ("Load successful" / "Loaded OK", ...).
std::string BootMessage(int code, Variant variant);
// Rate value D sent in the handshake: round(625000 / baud) - 1 (57600 -> 10), exact halves
// rounded up. 0 for a rate below kMinBaud, which the loader refuses (kBadRate).
std::uint16_t RateValue(std::uint16_t baud);
constexpr std::uint16_t kMinBaud = 10;  // [bit/s]
bool RateIsValid(std::uint16_t baud);

class BootLoader {
 public:
  // shuttingDown: asked while a byte waits to be accepted; true drops the byte. The loader
  // also asks it between polls of its waits, and ends the boot (kCancelled) when it is true.
  BootLoader(BootLink& link, Variant variant, std::function<bool()> shuttingDown = {});

  // Returns false, doing nothing, when a boot is already running (re-entry through the
  // event dispatch of a wait). Console variant: `start` is ignored (always ends with the
  // end command), and nothing is done while a failure has not been taken.
  bool BootBoard(const std::string& fileName, std::uint16_t baud, bool start);
  // Console variant only: handshake at 1200 bit/s, then the start command.
  bool StartBoard(std::uint16_t address);
  // Returns LastBootResult and sets it to 0.
  std::int16_t TakeBootResult();
  std::int16_t LastBootResult() const;
  std::uint16_t LastStartAddress() const;
  // The program's reset pulse: 2 ticks up, then 1200 bit/s and 2 ticks low. Does nothing
  // while a boot runs, nor for the console variant, whose UART driver resets the board.
  void ResetBoard();
  bool Busy() const;

  // Where load files come from (default: OpenDiskLoadFile); tests hand in memory files.
  void SetFileOpener(LoadFileOpener opener) { openFile_ = std::move(opener); }
  Variant variant() const { return variant_; }

 private:
  enum class WaitEnd { Satisfied, TimedOut, Cancelled };

  // The result code of a run, with a lost port told as such.
  std::int16_t Outcome(std::int16_t code);
  std::int16_t RunBoot(const std::string& fileName, std::uint16_t baud, bool start);
  std::int16_t RunStart(std::uint16_t address);
  std::int16_t SendSections(class CldReader& reader);
  std::int16_t Handshake(std::uint16_t baud);
  std::int16_t AwaitStartAck();
  void ResetPulse();
  void Pulse(std::uint16_t ticks);

  bool SendByte(std::uint8_t b);
  bool SendWord(std::uint16_t w);
  bool SendWord24(std::uint32_t w);
  void SetDeadline(std::uint16_t ticks);
  bool DeadlinePassed();
  // Polls `answered` until it is true or the deadline passes, idling the link between polls.
  WaitEnd WaitFor(std::uint16_t ticks, const std::function<bool()>& answered);
  bool ShuttingDown() const { return shuttingDown_ && shuttingDown_(); }

  BootLink& link_;
  Variant variant_;
  std::function<bool()> shuttingDown_;
  LoadFileOpener openFile_;
  platform::TickDeadline deadline_;
  std::int16_t lastBootResult_ = 0;
  std::uint16_t lastStartAddress_ = 0;
  bool busy_ = false;
  bool sendFailed_ = false;  // a byte was dropped: the boot ends with kCancelled
};

}  // namespace loader
