#pragma once
// The simulated board: a SerialDevice whose far end is the board's boot firmware and, after
// a start, the DSP program. It is a state machine brought up to a moment: every call first
// advances it to the clock's Now(), moving host bytes whose line time has passed into the
// board, letting the board act, and making due board bytes readable. On a virtual clock
// WaitForInput moves time to the next event; on a real clock it sleeps until then.
//
// Line: bytes take 10 bit times at the sender's rate, the host's one after another from a
// 16-byte transmit FIFO; what a receiver at another rate makes of them is line_model.h's.
// DTR and RTS asserted, then dropped, reset the board into its boot state (1200 bit/s) at the
// drop, however short the pulse; while they stay up the board goes on as it was. The rate
// value answers with a break of 10 bit times at 1200 bit/s (the host reads 0x00 and the break
// flag); the start command answers with one byte (kStartAck) and runs the program when P
// holds its identification block and the start is at its entry address.

#include <cstdint>
#include <deque>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "board_options.h"
#include "boot_firmware.h"
#include "clock.h"
#include "running_program.h"
#include "signal_source.h"
#include "serial_device.h"

namespace board {

constexpr std::uint8_t kStartAck = 0x06;
constexpr std::size_t kTransmitFifo = 16;         // host bytes the device takes ahead of the line
constexpr std::size_t kReceiveBuffer = 65536;     // board bytes kept for the host, then dropped
constexpr std::uint32_t kInitialHostRate = 9600;  // [bit/s]

class SimulatedBoard final : public platform::SerialDevice {
 public:
  SimulatedBoard(platform::Clock& clock, BoardOptions options, ProgramFactory factory = {});
  ~SimulatedBoard() override;
  SimulatedBoard(const SimulatedBoard&) = delete;
  SimulatedBoard& operator=(const SimulatedBoard&) = delete;

  // Empty when the trace and dump files could be opened; otherwise why not.
  const std::string& openError() const { return openError_; }

  bool SetLineRate(std::uint32_t bitsPerSecond) override;
  std::uint32_t LineRate() const override { return hostRate_; }
  bool SetDtrRts(bool asserted) override;
  std::size_t Read(std::uint8_t* data, std::size_t max) override;
  std::size_t Write(const std::uint8_t* data, std::size_t count) override;
  std::size_t OutputPending() override;
  void DiscardInput() override;
  void DiscardOutput() override;
  bool TakeBreak() override;
  std::optional<platform::Micros> NextEventTime() override;
  void WaitForInput(platform::Micros timeout) override;
  // Sleeps until the transmit FIFO has room for `count` bytes (all of it at most).
  void WaitForOutputRoom(std::size_t count, platform::Micros timeout) override;
  bool HungUp() const override { return false; }
  bool TakeHangUp() override { return false; }
  bool IsOpen() const override { return open_; }
  void Close() override;

  // For tests and tools: bring the board up to a time [µs], and look at it.
  void AdvanceTo(platform::Micros t);
  BoardState state() const { return firmware_.state(); }
  const BoardMemory& memory() const { return firmware_.memory(); }
  bool ProgramRunning() const { return program_ != nullptr; }
  // Runs the DSP program at once, as if it had been loaded and started: for a line that
  // carries neither a reset nor a break (evmsim's pseudo-terminal). False without a program.
  bool StartProgramNow();

 private:
  struct HostFrame {
    std::uint8_t value;
    double written;  // [µs] when Write took it
  };
  struct BoardFrame {
    bool isBreak;
    std::uint8_t value;
    double rate;   // [bit/s]
    double ready;  // [µs] earliest start on the line
  };

  void Advance(double t);
  double NextHostEvent() const;
  double NextBoardEvent() const;
  double NextProgramEvent() const;
  void HostLineStep(double t);
  void BoardLineStep(double t);
  void ProgramStep(double t);
  void BoardReceives(std::uint8_t value, double rate, double t);
  void Start(double t);
  void RunProgram(double t);
  void QueueBoardFrame(const BoardFrame& frame);
  double ListenRate() const;
  // Per-byte events are only formatted when a trace was asked for.
  bool Tracing() const { return trace_.is_open(); }
  void Trace(double t, const std::string& event);
  void TraceState(double t);
  void TraceRate(double t);
  void WriteDump();

  platform::Clock& clock_;
  BoardOptions options_;
  ProgramFactory factory_;
  void OpenRecord(std::ofstream& out, const std::string& path, const char* what);
  std::string openError_;
  std::ofstream trace_;
  std::ofstream dump_;
  bool traceDirty_ = false;
  bool open_ = true;
  double origin_;  // [µs] when the device was opened

  // Host side.
  std::uint32_t hostRate_ = kInitialHostRate;  // [bit/s]
  bool linesAsserted_ = false;
  std::deque<HostFrame> hostFifo_;
  bool hostSending_ = false;
  HostFrame hostFrame_{};
  double hostFrameRate_ = 0;  // [bit/s]
  double hostFrameEnd_ = 0;   // [µs]
  double hostLineFree_ = 0;   // [µs]
  std::deque<std::uint8_t> received_;
  bool breakPending_ = false;

  // Board side.
  BootFirmware firmware_;
  std::deque<BoardFrame> boardQueue_;
  bool boardSending_ = false;
  BoardFrame boardFrame_{};
  double boardFrameEnd_ = 0;  // [µs]
  double boardLineFree_ = 0;  // [µs]
  std::unique_ptr<RunningProgram> program_;
  double programNext_ = 0;  // [µs] when Produce is due, while a program runs
  double lastRate_ = 0;     // [bit/s] the board's rate as last traced
};

// platform::SimulatedBoardOpener: parses the options, makes the program factory and opens
// the board on `clock`. nullptr with a message on bad options or unwritable files.
std::unique_ptr<platform::SerialDevice> OpenSimulatedBoard(const std::string& options,
                                                           platform::Clock& clock,
                                                           std::string& error);
// Why the board with these options could never open (a bad option, a missing sound file),
// without opening anything: a sound card or a receiver it names may come later. nullopt when
// it may open.
std::optional<std::string> SimulatedBoardProblem(const std::string& options);
// The same, as the board itself (evmsim drives it).
std::unique_ptr<SimulatedBoard> MakeSimulatedBoard(const std::string& options,
                                                   platform::Clock& clock, std::string& error,
                                                   InputTap tap = {}, SourceMaker source = {});

}  // namespace board
