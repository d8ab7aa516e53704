#include "capture_config.h"

#include <strings.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <functional>
#include <optional>

#include "private_profile.h"

namespace station {
namespace {

constexpr char kSection[] = "capture";
constexpr int kValueBuffer = 4096;
constexpr double kMaxCentre = 4000.0;  // [Hz] exclusive, as the frequency box takes it
constexpr std::array<const char*, 6> kSpans = {"80", "40", "20", "10", "5", "2.5"};
constexpr int kMaxInputGain = 15;
constexpr long kMaxInterval = 32768;  // [ticks]

bool Equal(const std::string& a, const char* b) {
  return ::strcasecmp(a.c_str(), b) == 0;
}

// A whole decimal number, nothing before or after it.
std::optional<long> WholeNumber(const std::string& text) {
  if (text.empty() || text.size() > 12) return std::nullopt;
  char* end = nullptr;
  errno = 0;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || text.front() == ' ' || text.front() == '+') return std::nullopt;
  return value;
}

std::optional<double> DecimalNumber(const std::string& text) {
  if (text.empty() || text.front() == ' ') return std::nullopt;
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  if (*end != '\0' || !std::isfinite(value)) return std::nullopt;
  return value;
}

// Applies one key's value; the reason it cannot be taken, or empty.
using Setter = std::function<std::string(const std::string& value, CaptureConfig& config)>;

struct Key {
  const char* name;  // in the ini file; the option is "--" + name with '-' for '_'
  const char* meta;  // the option's value in the usage text
  const char* help;
  Setter set;
};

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

std::string SetCentre(const std::string& v, CaptureConfig& c) {
  const auto f = DecimalNumber(v);
  if (!f || *f <= 0.0 || *f >= kMaxCentre) return "takes a frequency above 0 and below 4000 (Hz)";
  c.centre = *f;
  return {};
}

std::string SetSpan(const std::string& v, CaptureConfig& c) {
  const auto f = DecimalNumber(v);
  for (std::size_t code = 0; f && code < kSpans.size(); ++code) {
    if (*f == std::strtod(kSpans[code], nullptr)) {
      c.scanWidthCode = static_cast<std::uint8_t>(code);
      return {};
    }
  }
  return "takes one of 80, 40, 20, 10, 5, 2.5 (Hz)";
}

std::string SetDisplayGain(const std::string& v, CaptureConfig& c) {
  const auto g = WholeNumber(v);
  if (!g || *g % 10 != 0 || *g < -60 || *g > 90) return "takes -60 to 90 in steps of 10 (dB)";
  c.displayGain = static_cast<int>(*g / 10);
  return {};
}

std::string SetInterval(const std::string& v, CaptureConfig& c) {
  const auto n = WholeNumber(v);
  if (!n || *n < 1 || *n > kMaxInterval || (*n & (*n - 1)) != 0)
    return "takes a power of two from 1 to 32768 (ticks per column)";
  c.interval = static_cast<std::uint16_t>(*n);
  return {};
}

std::string SetInputGain(const std::string& v, CaptureConfig& c) {
  const auto g = WholeNumber(v);
  if (!g || *g < 0 || *g > kMaxInputGain) return "takes 0 to 15 (steps of 1.5 dB)";
  c.inputGain = static_cast<std::uint8_t>(*g);
  return {};
}

std::string SetOutput(const std::string& v, CaptureConfig& c) {
  if (v.empty()) return "takes a directory";
  struct stat st {};
  if (::stat(v.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) return "is not a directory";
  c.output = v;
  return {};
}

std::string SetGrabMinutes(const std::string& v, CaptureConfig& c) {
  const auto m = WholeNumber(v);
  if (!m || *m < 1 || *m > kMinutesPerDay || kMinutesPerDay % *m != 0)
    return "takes a number of minutes that divides a day (1, 2, 5, 10, 15, 30, 60, ... 1440)";
  c.grabMinutes = static_cast<int>(*m);
  return {};
}

std::string SetGrabColumns(const std::string& v, CaptureConfig& c) {
  const auto n = WholeNumber(v);
  if (!n || *n < 1 || *n > kMaxGrabColumns) return "takes 1 to 632 (columns)";
  c.grabColumns = static_cast<int>(*n);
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

const std::vector<Key>& Keys() {
  static const std::vector<Key> kKeys = {
      {"port", "PORT", "COM1..COM4 (mapped as everywhere) or a device: sim:..., /dev/ttyUSB0",
       &SetPort},
      {"boot", "TRUE|FALSE", "boot the board with tirnak.cld (default TRUE)", &SetBoot},
      {"centre", "HZ", "centre frequency, above 0 and below 4000 (default 1000)", &SetCentre},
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
  };
  return kKeys;
}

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

bool Readable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::uint16_t ColumnInterval(const CaptureConfig& config) {
  return config.interval != 0 ? config.interval
                              : static_cast<std::uint16_t>(1u << config.scanWidthCode);
}

std::string SpanText(std::uint8_t scanWidthCode) {
  return scanWidthCode < kSpans.size() ? kSpans[scanWidthCode] : "?";
}

const std::string& CaptureOptionsText() {
  static const std::string kText = [] {
    std::string text = "  --config FILE  the ini file whose [capture] section is read\n";
    for (const Key& key : Keys())
      text += "  " + OptionName(key) + " " + key.meta + "  " + key.help + "\n";
    return text;
  }();
  return kText;
}

ConfigResult ReadCaptureConfig(const std::vector<std::string>& args,
                               const std::string& defaultIni) {
  ConfigResult result;
  // The command line first, so that --config is known and its values win afterwards.
  std::vector<std::pair<const Key*, std::string>> given;
  std::optional<std::string> configFile;
  for (std::size_t i = 0; i < args.size(); ++i) {
    std::string option = args[i];
    std::optional<std::string> value;
    if (const auto eq = option.find('='); option.rfind("--", 0) == 0 && eq != std::string::npos) {
      value = option.substr(eq + 1);
      option.resize(eq);
    }
    const Key* key = FindOption(option);
    if (!key && option != "--config") {
      result.error = "unknown argument '" + args[i] + "' (see quenmark capture --help)";
      return result;
    }
    if (!value) {
      if (i + 1 == args.size()) {
        result.error = option + " needs a value";
        return result;
      }
      value = args[++i];
    }
    if (key) {
      given.emplace_back(key, *value);
    } else {
      configFile = *value;
    }
  }

  CaptureConfig& config = result.config;
  const std::string ini = configFile.value_or(defaultIni);
  if (configFile && !Readable(ini)) {
    result.error = "--config " + ini + ": no such file";
    return result;
  }
  if (Readable(ini)) {
    config.configFile = ini;
    constexpr char kMissing[] = "\x01";  // no value in the file: keep the default
    for (const Key& key : Keys()) {
      const std::string value =
          platform::GetPrivateProfileString(kSection, key.name, kMissing, kValueBuffer, ini);
      if (value == kMissing) continue;
      if (const std::string why = key.set(value, config); !why.empty()) {
        result.error = ini + ": [capture] " + key.name + "=" + value + ": " + why;
        return result;
      }
    }
  }
  for (const auto& [key, value] : given) {
    if (const std::string why = key->set(value, config); !why.empty()) {
      result.error = OptionName(*key) + " " + value + ": " + why;
      return result;
    }
  }
  return result;
}

}  // namespace station
