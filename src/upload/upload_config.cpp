/*
 * Builds an UploadConfig from the defaults, then the ini file, then the command-line options, so
 * that a later source overrides an earlier one. One table of keys drives the ini lookup, the
 * option names and the usage text. Each entry has a setter that checks a value and either stores
 * it and returns an empty string, or returns the reason and leaves the config as it was. Reading
 * stops at the first bad value; what a host requires is checked last, when both sources have been
 * applied.
 */
#include "upload_config.h"

#include <sys/stat.h>

#include <functional>
#include <optional>

#include "option_values.h"
#include "option_words.h"
#include "private_profile.h"

namespace upload {
namespace {

constexpr char kSection[] = "upload";
constexpr int kValueBuffer = 4096;
constexpr long kMaxBandwidth = 1'000'000;  // [kbit/s]
constexpr long kMaxDelay = 1440;           // [min] a day

// A whole number, not negative, read as every subcommand reads numbers.
std::optional<long> WholeNumber(const std::string& text) {
  const auto value = options::WholeNumber(text);
  if (!value || *value < 0) return std::nullopt;
  return value;
}

// No blanks or control characters: a value that goes to the server or names a file.
bool Plain(const std::string& v) {
  for (unsigned char ch : v)
    if (ch <= ' ' || ch == 0x7f) return false;
  return !v.empty();
}

using Setter = std::function<std::string(const std::string& value, UploadConfig& config)>;

// The name is in the ini file's spelling, with underscores; OptionName derives the option from it.
// Setters return the reason for a refusal without naming the key, which the caller puts in front.
struct Key {
  const char* name;
  const char* meta;
  const char* help;
  Setter set;
};

// Empty is accepted here, unlike for the user: it is the value that turns the upload off, so an
// option can undo a host set in the ini file.
std::string SetHost(const std::string& v, UploadConfig& c) {
  if (!v.empty() && !Plain(v)) return "takes a host name or address";
  c.host = v;
  return {};
}

std::string SetPort(const std::string& v, UploadConfig& c) {
  const auto n = WholeNumber(v);
  if (!n || *n < 1 || *n > 65535) return "takes a TCP port, 1 to 65535";
  c.port = static_cast<int>(*n);
  return {};
}

std::string SetUser(const std::string& v, UploadConfig& c) {
  if (!Plain(v)) return "takes the station's account (its station ID, e.g. S000123)";
  c.user = v;
  return {};
}

std::string SetKey(const std::string& v, UploadConfig& c) {
  if (v.empty()) return "takes a private key file";
  c.key = v;
  return {};
}

std::string SetKnownHosts(const std::string& v, UploadConfig& c) {
  if (v.empty()) return "takes a known_hosts file holding the server's host key";
  c.knownHosts = v;
  return {};
}

std::string SetInstrumentId(const std::string& v, UploadConfig& c) {
  // The number is only checked; the text is stored as it was typed.
  if (!WholeNumber(v)) return "takes the instrument's number given by the network";
  c.instrumentId = v;
  return {};
}

std::string SetBandwidth(const std::string& v, UploadConfig& c) {
  const auto n = WholeNumber(v);
  if (!n || *n < 1 || *n > kMaxBandwidth) return "takes 1 to 1000000 (kbit/s)";
  c.bandwidthKbps = static_cast<int>(*n);
  return {};
}

std::string SetRemoteDir(const std::string& v, UploadConfig& c) {
  // Looser than Plain: blanks may occur in a directory name, and an empty value stands for the
  // account's home.
  for (unsigned char ch : v)
    if (ch < ' ' || ch == 0x7f) return "takes a directory on the server";
  c.remoteDir = v;
  return {};
}

std::string SetDelay(const std::string& v, UploadConfig& c) {
  const auto n = WholeNumber(v);
  // 0 is allowed and means no wait; negative numbers were already refused by WholeNumber.
  if (!n || *n > kMaxDelay) return "takes 0 to 1440 (minutes)";
  c.delayMinutes = static_cast<int>(*n);
  return {};
}

std::string SetOutput(const std::string& v, UploadConfig& c) {
  if (v.empty()) return "takes a directory";
  c.output = v;
  return {};
}

// Built once, on the first call, and not changed afterwards, so pointers to its entries stay
// valid; ReadUploadConfig keeps such pointers.
const std::vector<Key>& Keys() {
  static const std::vector<Key> kKeys = {
      {"host", "HOST", "the network's SFTP server (no upload without it)", &SetHost},
      {"port", "PORT", "its SSH port (default 22)", &SetPort},
      {"user", "ID", "the station's account, its station ID (S000123)", &SetUser},
      {"key", "FILE", "the private key (readable by this user only)", &SetKey},
      {"known_hosts", "FILE", "the server's host key, known_hosts form (required)", &SetKnownHosts},
      {"instrument_id", "N", "the instrument's number given by the network", &SetInstrumentId},
      {"bandwidth_kbps", "KBPS", "upload rate limit in kbit/s (default 100)", &SetBandwidth},
      {"remote_dir", "DIR", "where the datasets go on the server (default: the home)",
       &SetRemoteDir},
      {"delay_minutes", "MIN", "wait after a day closes before sending it (default 5)", &SetDelay},
  };
  return kKeys;
}

std::string OptionName(const std::string& prefix, const char* name) {
  std::string option = "--" + prefix + name;
  // With the prefix "upload-", bandwidth_kbps becomes --upload-bandwidth-kbps.
  for (char& ch : option)
    if (ch == '_') ch = '-';
  return option;
}

// True for a regular file, also through a symbolic link; a directory or a missing path gives
// false.
bool Readable(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

}  // namespace

std::string UploadOptionsText(const std::string& prefix) {
  std::string text;
  for (const Key& key : Keys())
    text += "  " + OptionName(prefix, key.name) + " " + key.meta + "  " + key.help + "\n";
  return text;
}

UploadConfigResult ReadUploadConfig(const std::vector<std::string>& args, const std::string& ini,
                                    const std::string& prefix) {
  UploadConfigResult result;
  UploadConfig& config = result.config;
  // Without a usable ini file the defaults stand, and that is no error.
  if (!ini.empty() && Readable(ini)) {
    // A default that no one would type, so that a missing key can be told from an empty one: a
    // missing key keeps its default, an empty one goes to its setter.
    constexpr char kMissing[] = "\x01";
    const std::string output =
        platform::GetPrivateProfileString("capture", "output", kMissing, kValueBuffer, ini);
    // An empty output in [capture] is passed over rather than refused, and "." stays.
    if (output != kMissing && !output.empty()) config.output = output;
    for (const Key& key : Keys()) {
      const std::string value =
          platform::GetPrivateProfileString(kSection, key.name, kMissing, kValueBuffer, ini);
      if (value == kMissing) continue;
      if (const std::string why = key.set(value, config); !why.empty()) {
        result.error = ini + ": [upload] " + key.name + "=" + value + ": " + why;
        return result;
      }
    }
  }
  // `quenmark upload` names the station's output directory itself; capture has its own.
  static const Key kOutput = {"output", "DIR", "", &SetOutput};
  std::vector<std::string> names;  // the specs' names live here
  std::vector<const Key*> keys;
  for (const Key& key : Keys()) keys.push_back(&key);
  if (prefix.empty()) keys.push_back(&kOutput);
  // The specs refer to these strings. If the vector grew during the loop, the strings would move
  // and the earlier specs would point at nothing.
  names.reserve(keys.size());
  std::vector<options::OptionSpec> specs;
  for (const Key* key : keys) {
    names.push_back(OptionName(prefix, key->name));
    specs.push_back({names.back(), true, {}});
  }
  options::PickedWords picked;
  try {
    picked = options::PickOptions(args, specs);
  } catch (const options::OptionError& e) {
    result.error = e.what();
    return result;
  }
  result.rest = std::move(picked.rest);
  for (const options::OptionWord& o : picked.options) {
    // specs and keys were filled in the same order, so the position of a spec is that of its key:
    // the fourth spec, index 3, belongs to keys[3], which is "key". A step that reorders either
    // one breaks this.
    const Key* found = keys[static_cast<std::size_t>(o.spec - specs.data())];
    if (const std::string why = found->set(o.value, config); !why.empty()) {
      result.error = std::string(o.spec->name) + " " + o.value + ": " + why;
      return result;
    }
  }
  // Without a host the other values may be incomplete, since nothing will be uploaded. All the
  // gaps are named at once: with user and key empty, the line ends in "user, key".
  if (config.Enabled()) {
    std::string missing;
    const std::pair<const char*, const std::string*> required[] = {
        {"user", &config.user},
        {"key", &config.key},
        {"known_hosts", &config.knownHosts},
        {"instrument_id", &config.instrumentId}};
    for (const auto& [name, value] : required)
      if (value->empty()) missing += std::string(missing.empty() ? "" : ", ") + name;
    if (!missing.empty()) result.error = "[upload] with a host needs " + missing;
  }
  return result;
}

}  // namespace upload
