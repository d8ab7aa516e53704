#pragma once
// The running instrument without a window: the port and link to the board, the loader, the
// tuning, the spectrum, the trace and dopplergram pictures and the clock, each owned here and
// private. It runs the start-up sequence, the tick, the start-up boot and "Reboot EVM", the
// Setup changes and the shutdown, and tells its user what happened through ReceiverUi. The
// window drives it with the settings of tirnak.ini; a headless program (quenmark capture)
// gives it its settings by value. It touches nothing that belongs to the whole process (the
// environment, the current directory), so that several can run side by side.

#include <QImage>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clock.h"
#include "cursor.h"
#include "fft.h"
#include "peak_estimate.h"
#include "peak.h"
#include "program_files.h"

namespace platform {
class DeviceFactory;
}
namespace dsplink {
class CommDriver;
class SerialLink;
}  // namespace dsplink
namespace controls {
class Tuning;
}
namespace analysis {
class Dopplergram;
}

namespace instrument {

constexpr int kTickInterval = 1250;  // [ms] between ticks
// [µs] the port's rest between services of WaitForEvent: the window's pump's batch interval.
constexpr platform::Micros kBatchRest = 100'000;
constexpr char kLoadFileName[] = "tirnak.cld";

// The texts the user is shown, each with its own place on the window.
enum class Readout {
  CentreFreq,      // CfreqEdit
  ScanWidth,       // Label3
  DisplayGain,     // Label4
  SampleInterval,  // Label1
  PeakLevel,       // LevelLabel
  PeakFreq,        // PkFreqLbl
};

enum class Picture { Spectrum, Dopplergram };

// What one tick measured, handed to the tick observers after the pictures were drawn.
struct TickSpectrum {
  const analysis::TBinArray& logPower;  // [B] per FFT bin: log10(P) - 4, or the floor
  const analysis::TBinArray& power;     // per FFT bin
  const analysis::PeakReadout& peak;    // the strongest displayed bin and its texts
  double centreFreq;                    // [Hz] the tuning at this tick
  double sampleRate;                    // [complex samples/s]
  double displayGain;                   // [10 dB]
  bool lineDrawn;                       // a dopplergram column was drawn at this tick
  platform::Micros at;                  // [µs] the clock's Now() at the tick
  // [µs since 1970, UTC] the calendar time at the tick, read once: the sidecar's tick record
  // and every peak row of this tick carry this one reading.
  platform::Micros utc;
  analysis::SampleBlock samples;        // the block before the window, oldest first
  // The block is full of fresh samples taken at this tuning: its peak is a measurement.
  bool fresh;
  // [µs since 1970, UTC] when the middle of the block was at the board's input, from where
  // its samples lie in the stream (peaklog::WindowTime): the peak row's own time.
  platform::Micros windowUtc;
};
using TickObserver = std::function<void(const TickSpectrum&)>;

// What happened to the instrument that its user should know of.
enum class EventKind {
  PortNotOpened,     // the port did not open (at start-up, or Setup's new port)
  PortLost,          // the port's device hung up; it is opened again every few ticks
  PortBack,          // a lost port opened again by itself (no text)
  BootFailed,        // a boot ended with the loader's error `code`
  NoPort,            // "Reboot EVM" without a port
  LogStopped,        // a write of the raw log failed; logging has stopped
  SidecarFailed,     // the raw log's sidecar could not be written; the log goes on
  LogCloseFailed,    // closing the raw log or its sidecar failed
  SettingsNotSaved,  // Setup's values did not reach the settings file
  Failed,            // anything else a sequence could not do
};

struct ReceiverEvent {
  EventKind kind;
  std::string text;  // what a message box says; empty when nothing is shown
  int code = 0;      // BootFailed: the loader's result
};

// How the instrument tells its user what happened. Every call has an empty default, so a
// user overrides only what it shows.
class ReceiverUi {
 public:
  virtual ~ReceiverUi() = default;
  virtual void CaptionChanged(const std::string& /*text*/) {}
  virtual void ReadoutChanged(Readout /*which*/, const std::string& /*text*/) {}
  virtual void PictureChanged(Picture /*which*/) {}
  // What happened; by default its text goes to ShowError.
  virtual void Happened(const ReceiverEvent& event) {
    if (!event.text.empty()) ShowError(event.text);
  }
  // A message box's text: the user must see it (the call may wait until it is closed).
  virtual void ShowError(const std::string& /*text*/) {}
  virtual void Beep() {}
  virtual void BootStarted() {}
  // code: the loader's result (0 success), or -1 when the boot was refused.
  virtual void BootEnded(int /*code*/) {}
  virtual void PausedChanged(bool /*paused*/) {}
  virtual void LoggingChanged(bool /*logging*/) {}
  // Shutdown has run; a shutdown asked for during a boot runs when the boot has returned.
  virtual void Stopped() {}
};

// Where the instrument is tuned at start-up.
struct TuningValues {
  double centreFreq = 1000.0;      // [Hz]
  std::uint8_t scanWidthCode = 0;  // 0..5: 80 Hz / 2^code
  double displayGain = 0.0;        // [10 dB]
  std::uint16_t sampleInterval = 0;  // [ticks per column] a power of two; 0: as the span sets it
};

// The instrument's settings given by value: nothing is read from or written to a settings
// file, and the port is the device named here whatever the environment says.
struct ReceiverSettings {
  std::string portName = "COM1";  // the port's name in texts
  std::string device;             // what is opened as the port: "/dev/ttyUSB0", "sim:..."
  bool bootMode = false;          // boot the board at start-up and after a reopen
  int inputGain = 0;              // [1.5 dB] 0..15
  std::string loadFile;           // the DSP load file a boot sends
  TuningValues tuning;
  // The dopplergram's time marks and the sidecar's times in UTC, not local time.
  bool utcTimes = false;
};

struct ReceiverOptions {
  std::string appDir;  // ending in "/": where tirnak.ini and tirnak.cld are
  // Where the settings and the load file are looked for (an installed program's data and
  // user directories); empty: all in appDir.
  std::optional<platform::ProgramFiles> files;
  // Lets the program's pending events run: at each FFT stage and each turn of the loader's
  // waits (the window: processEvents). Empty: nothing runs meanwhile.
  std::function<void()> dispatch;
  // True while the program is exiting: the loader's waits end.
  std::function<bool()> closingDown;
  // The program and version the raw log's sidecar names ("tirnak 1.1.0").
  std::string program;
  // Set: the settings by value; appDir and files then only name the load file's place when
  // settings->loadFile is empty.
  std::optional<ReceiverSettings> settings;
  // The bytes the port's driver holds between two reads: the program's 256, or more for a
  // station whose loop may be held up longer than 256 bytes last (0.3 s at 80 Hz).
  int receiveQueue = 256;
  // [µs] the port's rest between services of WaitForEvent: the window's kBatchRest, or longer
  // for a station whose queue holds the board's bytes for that long (fewer wake-ups).
  platform::Micros batchRest = kBatchRest;
};

// What the Setup dialog shows and returns.
struct SetupValues {
  std::string portName;  // the port in use ("COM1".."COM4", or what tirnak.ini named)
  bool bootMode = false;
  int inputGain = 0;  // [1.5 dB] 0..15
};

class Receiver {
 public:
  Receiver(platform::DeviceFactory& devices, ReceiverOptions options, ReceiverUi& ui);
  ~Receiver();  // shuts down if that has not happened
  Receiver(const Receiver&) = delete;
  Receiver& operator=(const Receiver&) = delete;

  // --- the sequences
  // Start-up: settings, port, optional boot, stream, start values. Runs once.
  void Start();
  // One tick (every kTickInterval ms, from the caller's timer); a tick that comes while one
  // runs (through the FFT's dispatch) returns at once.
  void Tick();
  // "Reboot EVM": false, doing nothing, while a boot runs; without a port it shows
  // "No COM port set".
  bool Reboot();
  // Shutdown: board reset, notifications off, port and log closed. Asked for during a boot,
  // it runs when the boot has returned (then Stopped() is called). Runs once.
  void Shutdown();
  bool Started() const;
  bool Booting() const;
  bool IsStopped() const;
  bool BootMode() const;

  // --- Setup
  SetupValues Setup() const;
  // OK in the Setup dialog. portNumber 1..4 chooses COMn, 0 keeps the port. Writes
  // tirnak.ini (a failed write is shown); a changed port, or a dead one under the same name,
  // is reopened and its board gets the tuning. False, doing
  // nothing, while a boot runs.
  bool ApplySetup(int portNumber, bool bootMode, int inputGain);
  // Opens the port again when it never opened or was lost, then boots the board (boot mode)
  // or sends it the tuning. True when the port is open and alive. False, doing nothing,
  // while a boot runs.
  bool ReopenPort();
  // The same, and COMn (the chosen port, or the one in use) mapped to `device` in [ports]
  // of tirnak.ini; a port in use whose mapping changed is reopened on its new device.
  bool ApplySetup(int portNumber, bool bootMode, int inputGain, const std::string& device);
  // What COMn (1..4) is mapped to now: QUENMARK_COMn, [ports] of tirnak.ini, or its default.
  std::string PortMapping(int portNumber) const;

  // --- tuning (each a spin arrow, the typed frequency, a click on a picture)
  void StepFreqUp();
  void StepFreqDown();
  void WidenScan();
  void NarrowScan();
  void RaiseDisplayGain();
  void LowerDisplayGain();
  void LengthenInterval();
  void ShortenInterval();
  // Enter in the frequency box with its whole text; false (with a beep) when refused.
  bool EnterCentreFreq(std::string_view text);
  // The tuning by value, each as the matching control would leave it (a headless program's
  // settings; no range check beyond the tuning's own).
  void SetCentreFreq(double f);
  // Also sets the interval the span implies (as the spin arrow does).
  void SetScanWidth(std::uint8_t code);
  void SetDisplayGain(double gain);  // [10 dB]
  void SetSampleInterval(std::uint16_t ticks);
  void SetTuning(const TuningValues& values);
  void TuneToSpectrumX(int x);
  void TuneToDopplergramY(int y);
  void TuneToPeak();
  const controls::Tuning& Tuning() const;

  // --- what the cursor over a picture shows
  analysis::CursorReadout SpectrumCursor(int x, int y);
  analysis::CursorReadout DopplergramCursor(int x, int y);

  // --- the pictures
  const QImage& SpectrumPicture() const;
  const QImage& DopplergramPicture() const;
  const analysis::Dopplergram& Dopplergram() const;
  // File ▸ Open: the picture loaded, the next column after its last.
  void LoadDopplergram(QImage picture);
  // Paste, or a title drawn into it: the picture replaced, the column kept.
  void ReplaceDopplergramPicture(QImage picture);
  void Clear();
  void SetPaused(bool paused);
  bool Paused() const;

  // --- the raw log of the sample stream, with its sidecar beside it
  // Creates or truncates path and starts logging; the error text when it cannot. A sidecar
  // that cannot be written is shown (ShowError); the log goes on.
  std::optional<std::string> StartLog(const std::string& path);
  // Stops logging and closes the file; the error text when the close failed.
  std::optional<std::string> StopLog();
  bool Logging() const;

  // --- each tick's spectrum
  void AddTickObserver(TickObserver observer);
  // The last tick's peak (the "Centre" button tunes to its frequency).
  const analysis::PeakReadout& LastPeak() const;

  // --- the port
  bool PortOpen() const;
  // The port hung up and is not back yet (it is reopened every few ticks meanwhile).
  bool PortLost() const;
  const std::string& PortName() const;
  std::uint16_t LineRate() const;  // [bit/s] as last applied
  const dsplink::SerialLink& Link() const;
  // Waits until the port has bytes or timeout [µs] passed, moves them, then handles the
  // notifications that brought (for a loop without a window). Batched: a wait that starts
  // within the options' batchRest of the last one's end first lets the port rest until then.
  void WaitForEvent(platform::Micros timeout);
  platform::Clock& Clock() const;
  // The driver's notification (WM_COMMNOTIFY): received bytes wait, or the transmit queue
  // has room. The receiver's own notifications arrive here as queued calls.
  void CommNotify(std::uint16_t flags);

 private:
  struct Parts;
  class TuningCaptions;
  enum class Stage { Created, Starting, Running, Stopped };

  void Guard(const std::function<void()>& action);
  void Report(EventKind kind, const std::string& text, int code = 0);
  void ReadSettings(int& startGain);
  std::string LoadFilePath() const;
  int BootFromAppDir();
  void ShowBootFailure(int code);
  // Boots the board on the open port; when it runs, the stream and the tuning follow.
  void BootOpenPort();
  // A port Setup opened again: its board is booted (in boot mode) or given the tuning.
  void TuneReopenedPort();
  // The caption's note of a port that is lost or did not open; empty while it is open.
  std::string PortMark() const;
  void ResetBoard();
  // The tick's watch on the port: a hang-up told once, then a reopen every few ticks. The
  // loss and the return go into `happened`, for the tick to tell when it is over.
  void WatchPort(std::vector<ReceiverEvent>& happened);
  void CheckLogWrite();
  // The sidecar follows the log: what was logged by now, and a record of each tick with
  // the tick's own readings of the clock (tick: the tick's Now() and calendar time).
  struct TickTime {
    platform::Micros at;
    platform::Micros utc;
  };
  void NoteLogged(const TickTime* tick);
  void CloseSidecar();
  void RunShutdown();

  ReceiverOptions options_;
  platform::ProgramFiles files_;
  std::unique_ptr<platform::Clock> utcClock_;  // the clock whose day is UTC's, when asked for
  ReceiverUi& ui_;
  std::unique_ptr<Parts> parts_;
  std::vector<TickObserver> tickObservers_;
  Stage stage_ = Stage::Created;
  // What runs now and must not run twice (the loader's waits and the FFT's stages dispatch
  // events, which may call in again), and a shutdown that waits for the boot to return.
  struct Busy {
    bool tick = false;
    bool boot = false;
    bool shutdownPending = false;
  } busy_;
  bool paused_ = false;  // no new dopplergram lines while set
  platform::Micros lastService_ = -1;  // [µs] when the last WaitForEvent serviced the port
  bool received_ = false;  // the port brought samples since the last WaitForEvent began
  bool bootMode_ = false;
};

}  // namespace instrument
