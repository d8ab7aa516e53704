/*
 * Turns command-line words and an ini file into one checked configuration. A single table ties
 * each key to its help text and to a setter, and it drives the option parser, the ini reader and
 * the usage text alike. The command line is split first, because it may name the ini file; then
 * the file's values go over the defaults, and the command line's over those. A setter returns an
 * empty string when it takes a value, or else a reason, leaving its field untouched; the reader
 * puts the value's origin before that reason and stops at the first refusal.
 */
#include "capture_config.h"

#include <strings.h>
#include <sys/stat.h>

#include <cmath>
#include <functional>
#include <optional>

#include "option_values.h"
#include "option_words.h"
#include "private_profile.h"
#include "web_server.h"

namespace station {
namespace {

constexpr char kSection[] = "capture";
constexpr char kConfigOption[] = "--config";
constexpr int kValueBuffer = 4096;

// Ignores case, so "true" and "Utc" are taken. Key names in ApplyCaptureKey are matched this way
// too, while FindOption wants an exact match.
bool Equal(const std::string& a, const char* b) {
  return ::strcasecmp(a.c_str(), b) == 0;
}

// Applies one key's value; the reason it cannot be taken, or empty.
using Setter = std::function<std::string(const std::string& value, CaptureConfig& config)>;

// The table rows fill these fields by position, so their order matters. A row that stops after the
// setter is read from [capture] under its own name.
struct Key {
  const char* name;  // in the ini file; the option is "--" + name with '-' for '_'
  const char* meta;  // the option's value in the usage text
  const char* help;
  Setter set;
  // Where the file keeps it, when not [capture] under its own name.
  const char* section = kSection;
  const char* fileKey = nullptr;
};

// The cast to unsigned char matters where char is signed: bytes from 0x80 up, as in UTF-8 names,
// would otherwise count as negative and be refused as below 0x20.
std::string SetPort(const std::string& v, CaptureConfig& c) {
  if (v.empty()) return "takes a port: COM1 to COM4 or a device (sim, /dev/ttyUSB0)";
  // The name goes into files and messages: a line break in it would make lines of its own.
  for (const char ch : v)
    if (static_cast<unsigned char>(ch) < 0x20 || ch == 0x7F)
      return "takes a port name without control characters";
  c.port = v;
  return {};
}

std::string SetBoot(const std::string& v, CaptureConfig& c) {
  if (Equal(v, "TRUE")) {
    c.boot = true;
  } else if (Equal(v, "FALSE")) {
    c.boot = false;
  } else {
    return "takes TRUE or FALSE";
  }
  return {};
}

// The instrument's values, read as every subcommand reads them.
template <typename T, typename Field>
std::string Shared(const std::string& v, Field& field,
                   std::optional<T> (*read)(std::string_view, std::string&)) {
  std::string why;
  const std::optional<T> value = read(v, why);
  // The field is written only after a successful read, so a refused text leaves the earlier
  // setting in place.
  if (!value) return why;
  field = *value;
  return {};
}

std::string SetCentre(const std::string& v, CaptureConfig& c) {
  return Shared<double>(v, c.centre, &options::CentreFreq);
}
std::string SetSpan(const std::string& v, CaptureConfig& c) {
  return Shared<std::uint8_t>(v, c.scanWidthCode, &options::ScanWidthCode);
}
std::string SetDisplayGain(const std::string& v, CaptureConfig& c) {
  return Shared<int>(v, c.displayGain, &options::DisplayGain);
}
std::string SetInterval(const std::string& v, CaptureConfig& c) {
  return Shared<std::uint16_t>(v, c.interval, &options::SampleInterval);
}
std::string SetInputGain(const std::string& v, CaptureConfig& c) {
  return Shared<std::uint8_t>(v, c.inputGain, &options::InputGain);
}

std::string SetOutput(const std::string& v, CaptureConfig& c) {
  if (v.empty()) return "takes a directory";
  struct stat st {};
  // A path that does not exist yet is accepted; what is refused is an existing file of another
  // kind. stat follows links, so a link to a directory passes.
  if (::stat(v.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return "is not a directory";
  c.output = v;
  return {};
}

std::string SetGrabMinutes(const std::string& v, CaptureConfig& c) {
  const auto m = options::WholeNumber(v);
  // The range test comes first, so the remainder is never taken by zero. 45 passes, as 1440 / 45 =
  // 32; 7 is refused, as it leaves 5. An even division lets the grabs fall at the same times every
  // day.
  if (!m || *m < 1 || *m > kMinutesPerDay || kMinutesPerDay % *m != 0)
    return "takes a number of minutes that divides a day (1, 2, 5, 10, 15, 30, 60, ... 1440)";
  c.grabMinutes = static_cast<int>(*m);
  return {};
}

std::string SetGrabColumns(const std::string& v, CaptureConfig& c) {
  const auto n = options::WholeNumber(v);
  // This message and the help row spell the limit out as 632, so a change of kMaxGrabColumns has
  // to be made there too.
  if (!n || *n < 1 || *n > kMaxGrabColumns) return "takes 1 to 632 (columns)";
  c.grabColumns = static_cast<int>(*n);
  return {};
}

std::string SetWebListen(const std::string& v, CaptureConfig& c) {
  std::string why;
  // An empty text skips the parse and is stored, so it can override an address set earlier. The
  // text is kept rather than the parsed address, which serves here only as a check.
  if (!v.empty() && !web::ParseListenAddress(v, why)) return "takes [ADDRESS:]PORT: " + why;
  c.webListen = v;
  return {};
}

std::string SetTimeZone(const std::string& v, CaptureConfig& c) {
  if (Equal(v, "UTC")) {
    c.timeZone = TimeZone::Utc;
  } else if (Equal(v, "local")) {
    c.timeZone = TimeZone::Local;
  } else {
    return "takes UTC or local";
  }
  return {};
}

// Built once at the first call and not changed afterwards, so pointers to its rows stay valid;
// FindOption hands them out. Row order is the order of the usage text and of the checks on the ini
// file. A new row becomes an option, an ini key and a help line at once.
const std::vector<Key>& Keys() {
  static const std::vector<Key> kKeys = {
      {"port", "PORT", "COM1..COM4 (mapped as everywhere) or a device: sim:..., /dev/ttyUSB0",
       &SetPort},
      {"boot", "TRUE|FALSE", "boot the board with tirnak.cld (default TRUE)", &SetBoot},
      {"centre", "HZ", "centre frequency, 0 to 4000 (default 1000)", &SetCentre},
      {"span", "HZ", "scan width: 80, 40, 20, 10, 5 or 2.5 (default 80)", &SetSpan},
      {"display_gain", "DB", "display gain, -60 to 90 in steps of 10 (default 0)", &SetDisplayGain},
      {"interval", "TICKS",
       "ticks of 1.25 s per column, a power of two (default: the span's, 1 at 80 Hz .. 32 at 2.5 "
       "Hz)",
       &SetInterval},
      {"input_gain", "N", "the board's input gain, 0 to 15 (default 0)", &SetInputGain},
      {"output", "DIR", "the directory to write into (default .)", &SetOutput},
      {"grab_minutes", "MIN", "a grab every MIN minutes of the UTC day (default 10)",
       &SetGrabMinutes},
      {"grab_columns", "N", "columns in each grab, 1 to 632 (default 632)", &SetGrabColumns},
      {"timezone", "UTC|local", "time of the pictures' marks and title (default UTC)",
       &SetTimeZone},
      {"web_listen", "[ADDRESS:]PORT",
       "serve the station's web page there ([web] listen; a port alone: on loopback; default off)",
       &SetWebListen, "web", "listen"},
  };
  return kKeys;
}

// "display_gain" becomes "--display-gain".
std::string OptionName(const Key& key) {
  std::string name = std::string("--") + key.name;
  for (char& ch : name)
    if (ch == '_') ch = '-';
  return name;
}

const Key* FindOption(const std::string& option) {
  for (const Key& key : Keys())
    if (OptionName(key) == option) return &key;
  return nullptr;
}

// True for an existing regular file, links followed; a directory or a device gives false. The file
// is not opened, so permission to read it is not tested.
bool Readable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

// Goes by the table name, not the name in the file: "web_listen" is found here, "listen" is not.
// The reason comes back without its origin, which the caller can add.
std::string ApplyCaptureKey(const std::string& key, const std::string& value, CaptureConfig& config) {
  for (const Key& k : Keys())
    if (Equal(key, k.name)) return k.set(value, config);
  return "is not a key of this section";
}

// An interval of 0 means none was set, and the scan width then decides: code 0 gives 1 tick per
// column, code 3 gives 8 and code 5 gives 32.
std::uint16_t ColumnInterval(const CaptureConfig& config) {
  return config.interval != 0 ? config.interval
                              : static_cast<std::uint16_t>(1u << config.scanWidthCode);
}

// UTC with the note "roof" gives "UTC roof"; local time gives the note alone, or an empty text
// without one.
std::string TitleComment(const CaptureConfig& config) {
  std::string comment = config.timeZone == TimeZone::Utc ? "UTC" : "";
  if (!config.titleNote.empty()) {
    if (!comment.empty()) comment += ' ';
    comment += config.titleNote;
  }
  return comment;
}

std::string SpanText(std::uint8_t scanWidthCode) {
  return options::ScanWidthText(scanWidthCode);
}

const std::string& CaptureOptionsText() {
  static const std::string kText = [] {
    // --config has no row in the table, since it picks the file rather than setting a value, so
    // its line is written by hand.
    std::string text = "  --config FILE  the ini file whose [capture] section is read\n";
    for (const Key& key : Keys())
      text += "  " + OptionName(key) + " " + key.meta + "  " + key.help + "\n";
    return text;
  }();
  return kText;
}

// After a failure the configuration may already hold some of the values, so the caller has to look
// at the error before using it.
ConfigResult ReadCaptureConfig(const std::vector<std::string>& args,
                               const std::string& defaultIni) {
  ConfigResult result;
  // The command line first, so that --config is known and its values win afterwards.
  std::vector<std::pair<const Key*, std::string>> given;
  std::optional<std::string> configFile;
  std::vector<std::string> names;  // the specs' names live here
  // The specs refer to the characters of these strings. Without the reserve the vector could grow
  // and move them, leaving earlier specs pointing at freed memory.
  names.reserve(Keys().size() + 1);
  std::vector<options::OptionSpec> specs;
  for (const Key& key : Keys()) {
    names.push_back(OptionName(key));
    specs.push_back({names.back(), true, {}});
  }
  specs.push_back({kConfigOption, true, {}});
  try {
    const options::SplitWords words = options::SplitOptions(args, specs);
    if (!words.positional.empty())
      throw options::OptionError("unexpected word '" + words.positional.front() + "'");
    for (const options::OptionWord& o : words.options) {
      if (o.spec->name == kConfigOption)
        configFile = o.value;
      else
        given.emplace_back(FindOption(std::string(o.spec->name)), o.value);
    }
  } catch (const options::OptionError& e) {
    result.error = std::string(e.what()) + " (see quenmark capture --help)";
    return result;
  }

  CaptureConfig& config = result.config;
  const std::string ini = configFile.value_or(defaultIni);
  // A file named on the command line has to exist, while a missing default file simply leaves the
  // defaults standing.
  if (configFile && !Readable(ini)) {
    result.error = "--config " + ini + ": no such file";
    return result;
  }
  if (Readable(ini)) {
    config.configFile = ini;
    // As the fallback is not empty, an empty result is not mistaken for an absent key but goes to
    // the setter, which may refuse it.
    constexpr char kMissing[] = "\x01";  // no value in the file: keep the default
    for (const Key& key : Keys()) {
      // For web_listen this is "listen" in [web]; the messages below use the same name, so they
      // point at the line the user wrote.
      const char* name = key.fileKey ? key.fileKey : key.name;
      const std::string value =
          platform::GetPrivateProfileString(key.section, name, kMissing, kValueBuffer, ini);
      if (value == kMissing) continue;
      if (const std::string why = key.set(value, config); !why.empty()) {
        result.error = ini + ": [" + key.section + "] " + name + "=" + value + ": " + why;
        return result;
      }
      if (std::string(key.name) == "port") config.portGiven = ini + ": [" + key.section + "] " + name + "=" + value;
    }
  }
  // With centre=500 in the file and --centre 1200, the result is 1200. A bad value in the file
  // still fails above, even when an option here would have replaced it.
  for (const auto& [key, value] : given) {
    if (const std::string why = key->set(value, config); !why.empty()) {
      result.error = OptionName(*key) + " " + value + ": " + why;
      return result;
    }
    // Replaces any origin noted from the file, so portGiven tells where the port in force came
    // from, such as "--port COM2". It stays as it was when neither source gives a port.
    if (std::string(key->name) == "port") config.portGiven = OptionName(*key) + " " + value;
  }
  return result;
}

}  // namespace station
