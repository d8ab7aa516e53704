#pragma once
// The station's settings: the [capture] section of an ini file (tirnak.ini beside the program,
// or --config FILE), each key also an option on the command line that wins over the file. A
// missing key takes its default; a bad value is refused with one line before anything else
// happens.

#include <cstdint>
#include <string>
#include <vector>

namespace station {

enum class TimeZone { Utc, Local };

inline constexpr int kMaxGrabColumns = 632;  // [columns] the dopplergram's width
inline constexpr int kMinutesPerDay = 1440;

struct CaptureConfig {
  std::string configFile;          // the ini file read; empty when none was there
  std::string port = "COM1";       // COMn, or a device ("sim:...", "/dev/ttyUSB0")
  bool boot = true;                // boot the board with tirnak.cld
  double centre = 1000.0;          // [Hz] 0 < centre < 4000
  std::uint8_t scanWidthCode = 0;  // span 80 Hz / 2^code
  int displayGain = 0;             // [10 dB] -6..9
  // [ticks per column] a power of two, 1..32768; 0: as the span sets it (2^code)
  std::uint16_t interval = 0;
  std::uint8_t inputGain = 0;         // [1.5 dB] 0..15
  std::string output = ".";           // the directory the station writes into
  int grabMinutes = 10;               // [min] a divisor of a day: grabs at whole multiples
  int grabColumns = kMaxGrabColumns;  // [columns] shown in each grab
  TimeZone timeZone = TimeZone::Utc;  // of the pictures' time marks and title
  std::string webListen;              // [ADDRESS:]PORT of the web page; empty: none
  // Said after the time zone in the pictures' title strip (a channel's name and carrier);
  // empty for a one-channel station.
  std::string titleNote;
  // Where the port was set, as the user wrote it ("FILE: [capture] port=COM2", "--port
  // COM2"); empty when it is the default. A station of channels takes none.
  std::string portGiven;
};

struct ConfigResult {
  CaptureConfig config;
  std::string error;  // non-empty: refused, with this one line
  bool Ok() const { return error.empty(); }
};

// Reads the arguments after "capture" and the ini file they name (defaultIni without
// --config; a missing default file is no error, a missing --config file is). Touches nothing
// but the ini file.
ConfigResult ReadCaptureConfig(const std::vector<std::string>& args, const std::string& defaultIni);

// Sets one [capture] key (its ini name) as the ini file's value would; the reason it cannot be
// taken, or empty. An unknown key is refused too.
std::string ApplyCaptureKey(const std::string& key, const std::string& value, CaptureConfig& config);

// Ticks per column: the interval given, or the span's own (1 at 80 Hz .. 32 at 2.5 Hz), as a
// change of the scan width sets it.
std::uint16_t ColumnInterval(const CaptureConfig& config);

// What the pictures' title strip says after the width: "UTC" for a station in UTC, then the
// title note (a channel's call sign, name and carrier) when there is one.
std::string TitleComment(const CaptureConfig& config);

// The scan width [Hz] of a code, as the option takes it ("80" .. "2.5").
std::string SpanText(std::uint8_t scanWidthCode);

// The option list for a usage text, one "  --key VALUE  meaning" line each.
const std::string& CaptureOptionsText();

}  // namespace station
