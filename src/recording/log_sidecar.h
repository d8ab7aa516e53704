#pragma once
// The raw log's sidecar, NAME.sidecar beside NAME.log: what a render needs to know about a log
// and the log itself does not hold. Plain text, one record a line, appended while logging:
//   quenmark-sidecar 2
//   program tirnak 1.1.0
//   start 2026-12-24T12:00:00.013000+01:00   local time of the first word, recorder's offset
//   first I                                   or Q: the log begins with a sample's Q word
//   tuning 0 1000 0 0                         from sample 0: centre [Hz], scan width, gain
//   tick 512 1250000 1798110001263000         a live tick: words in the log, µs after start,
//                                             its calendar time [µs since 1970, UTC]
// Samples are whole I/Q pairs counted from the first I word. The µs after the start are the
// steady clock's: they only go forward and place the tick among the samples. The calendar
// time is the one reading the live program stamped the tick's peak row with, so that a render
// gives the same times; it follows the wall clock, steps back included. Version 1 (still read)
// has no calendar time: its ticks are taken to be at the start plus their µs.

#include <cstdint>
#include <istream>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "clock.h"

namespace dsplink {

inline constexpr char kSidecarMagic[] = "quenmark-sidecar";
inline constexpr int kSidecarVersion = 2;
inline constexpr int kOldestSidecarVersion = 1;  // read as well
// [Hz] the centre frequencies a recording can be tuned to, from a sidecar or a command line.
inline constexpr double kLowestCentreFreq = 0.0;
inline constexpr double kHighestCentreFreq = 4000.0;
// [µs since 1970, UTC] the last moment a recording's time may reach: 9999-12-31T23:59:59.999999Z.
inline constexpr platform::Micros kLatestRecordingUtc = 253'402'300'799'999'999;

struct LogTuning {
  double CentreFreq = 1000.0;  // [Hz]
  std::uint8_t ScanWidthCode = 0;
  std::uint8_t InputGain = 0;  // [1.5 dB]
  bool operator==(const LogTuning&) const = default;
};

struct SidecarTuning {
  std::uint64_t Sample = 0;  // first sample it applies to
  LogTuning Tuning;
};

struct SidecarTick {
  std::uint64_t Words = 0;       // words in the log when the tick ran
  platform::Micros Offset = 0;   // [µs] after the start, on the steady clock
  platform::Micros Utc = 0;      // [µs since 1970, UTC] its calendar time, as the live rows
};

struct Sidecar {
  int Version = kSidecarVersion;
  std::string Program;              // "tirnak 1.1.0"
  platform::Micros StartUtc = 0;    // [µs since 1970, UTC] of the first word
  int OffsetMinutes = 0;            // the recorder's local time minus UTC [min]
  bool FirstWordIsQ = false;
  std::vector<SidecarTuning> Tunings;
  std::vector<SidecarTick> Ticks;
  bool Unterminated = false;  // the last line had no end (a log cut short); it was left out
};

// NAME.log -> NAME.sidecar, a rotated NAME.log.N -> NAME.sidecar.N; any other name gets
// ".sidecar" appended.
std::string SidecarPath(const std::string& logPath);

// Reads a sidecar. Throws std::runtime_error with "line N: what is wrong" when it does not parse.
Sidecar ReadSidecar(std::istream& in);

// Writes a sidecar while a log is being written: the caller reports what it sees.
class LogSidecar {
 public:
  LogSidecar() = default;
  ~LogSidecar();
  LogSidecar(const LogSidecar&) = delete;
  LogSidecar& operator=(const LogSidecar&) = delete;

  // Creates (or truncates) the sidecar of logPath and writes its header. firstWordIsQ: the
  // stream stands between a sample's I and Q word. The error text when it cannot be created.
  std::optional<std::string> Create(const std::string& logPath, std::string_view program,
                                    bool firstWordIsQ);
  // After each batch of decoded words: the start once the first word is in the log, a tuning
  // record whenever the tuning differs from the last one written.
  void Observe(std::uint64_t wordsLogged, const LogTuning& tuning, const platform::Clock& clock);
  // A live tick ran with wordsLogged words in the log, at the clock's Now() `at` and
  // calendar time `utc`: the readings the tick's own observers are given.
  void Tick(std::uint64_t wordsLogged, const LogTuning& tuning, const platform::Clock& clock,
            platform::Micros at, platform::Micros utc);
  // Closes the file; the error of the first failed write or of the close, if any.
  std::optional<std::string> Close();
  bool IsOpen() const { return fd_ >= 0; }

 private:
  void Start(const LogTuning& tuning, const platform::Clock& clock, platform::Micros now);
  void WriteLine(const std::string& line);
  std::uint64_t SampleOf(std::uint64_t words) const;

  int fd_ = -1;
  std::string path_;
  bool firstWordIsQ_ = false;
  bool started_ = false;
  platform::Micros startNow_ = 0;  // [µs] the clock's Now() at the first word
  LogTuning last_;
  std::optional<std::string> error_;
};

}  // namespace dsplink
