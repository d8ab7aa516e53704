#pragma once
// The board loader that both programs carry: resets the board, agrees a load rate, sends a
// load file's sections as load-block commands and ends with a start or an end command.
// Outcomes are result codes 0..10 (and the loader's own refusals above them); the loader
// never shows anything.

#include <cstdint>
#include <functional>
#include <string>

#include "boot_link.h"

namespace loader {

enum class Variant {
  Program,  // tirnak: comm driver, break as the handshake answer, start in BootBoard
  Console,  // morstel: UART, any byte as the answer, separate StartBoard, pending failure
};

// Messages of the result codes for a variant ("Load successful" / "Loaded OK", ...).
std::string BootMessage(int code, Variant variant);
// Rate value D sent in the handshake: round(625000 / baud) - 1 (57600 -> 10).
std::uint16_t RateValue(std::uint16_t baud);

class BootLoader {
 public:
  // shuttingDown: asked while a byte waits to be accepted; true drops the byte.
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
  // The reset pulse of the variant (program: 2 ticks up, then 1200 bit/s and 2 ticks low;
  // console: 1 tick each).
  void ResetBoard();
  bool Busy() const;
};

}  // namespace loader
