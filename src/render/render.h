#pragma once
// Rendering a recording into dopplergram files: the library entry point of `quenmark render`,
// also called by the station after each day. A raw log (with its sidecar beside it, when
// there is one) or a WAV file of receiver audio goes through the live program's chain: the
// DSP program's front end for audio, the sample rings, the tick's spectrum and the
// dopplergram's columns, one per SampleInterval ticks of 1.25 s of recording time.

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "clock.h"

namespace cli {

// Bad input or a failed write: what() is the one line the user sees.
class RenderError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

enum class Split { None, Hour, Day };

struct PictureSettings {
  double DisplayGain = 0.0;          // [10 dB] -6..9
  // [ticks per column] a power of two, 1..32768; 0: the recording's scan width's own, 2^code
  // (1 at 80 Hz .. 32 at 2.5 Hz), as tirnak and the station set it
  std::uint16_t SampleInterval = 0;
  Split split = Split::None;         // one file per UTC hour or UTC day
  std::string Comment;               // the title strip's comment
  bool Axis = false;                 // a frequency scale at the right edge
};

// What the recording itself does not tell: each value given overrides; without a sidecar the
// missing ones are assumed, with a warning.
struct RecordingOverrides {
  std::optional<platform::Micros> StartUtc;  // [µs since 1970, UTC]
  std::optional<int> OffsetMinutes;          // the time marks' local time minus UTC [min]
  std::optional<double> CentreFreq;          // [Hz]
  std::optional<std::uint8_t> ScanWidthCode;
  std::optional<std::uint8_t> InputGain;  // WAV only: the DSP program's input gain
  std::optional<int> Channel;             // WAV only: 1-based channel
};

struct RenderJob {
  std::string Input;   // NAME.log (or any other name: a raw log) or NAME.wav
  std::string Output;  // NAME.png or NAME.bmp; with a split, the files are NAME-WHEN.ext
  std::string PeaksCsv;  // non-empty: the peak log CSV of the same ticks
  PictureSettings Picture;
  RecordingOverrides Recording;
  std::string Subchannel;    // a Digital RF channel's subchannel: its number from 0 or its name
  bool AllChannels = false;  // a Digital RF channel's subchannels stacked into one picture
};

// Told how far the render has come and what it had to assume, as it goes.
struct RenderListener {
  virtual ~RenderListener() = default;
  virtual void Progress(double /*fraction 0..1*/) {}
  virtual void Warning(const std::string& /*text*/) {}
};

struct RenderReport {
  std::vector<std::string> Warnings;  // assumed values, a log cut short, ...
  std::vector<std::string> Outputs;   // the files written, in order
  std::uint64_t Ticks = 0;            // ticks analysed
  std::uint64_t Columns = 0;          // columns drawn
};

// Throws RenderError. Every file is written beside its name and renamed when complete.
RenderReport Render(const RenderJob& job, RenderListener* listener = nullptr);

// A folder as input: a Digital RF channel (or a dataset holding one), rendered by
// RenderDigitalRf, which Render calls for it.
bool IsDigitalRfInput(const std::string& path);
RenderReport RenderDigitalRf(const RenderJob& job, RenderListener* listener);

}  // namespace cli
