#pragma once
// The station's upload to the network: the [upload] section of the station's ini file, each
// key also an option (a prefix such as "upload-" in front of it where another command's
// options could clash). A missing key takes its default; without a host nothing is uploaded.
// A bad value is refused with one line before anything else happens.

#include <cstdint>
#include <string>
#include <vector>

namespace upload {

struct UploadConfig {
  std::string host;          // the network's SFTP server; empty: no upload
  int port = 22;             // [TCP port]
  std::string user;          // the station's account, its station ID (S000123)
  std::string key;           // the private key file (readable by this user only)
  std::string knownHosts;    // the server's host key, in OpenSSH known_hosts form: required
  std::string instrumentId;  // the network's number for this instrument
  int bandwidthKbps = 100;   // [kbit/s] of file bytes sent; 1000 bits each
  std::string remoteDir;     // where the datasets go; empty: the account's home
  int delayMinutes = 5;      // [min] after a day closes before it is sent
  std::string output = ".";  // the station's output directory, which holds the queue

  bool Enabled() const { return !host.empty(); }
};

struct UploadConfigResult {
  UploadConfig config;
  std::vector<std::string> rest;  // the arguments that were not upload options
  std::string error;              // non-empty: refused, with this one line
  bool Ok() const { return error.empty(); }
};

// Reads [upload] (and [capture] output) from `ini` when it is readable, then takes the
// options "--" + prefix + key (with '-' for '_', as "--upload-bandwidth-kbps 50" or
// "--host example.org"), each as "--opt VALUE" or "--opt=VALUE", out of `args`; the others are
// left in `rest` in their order. With a host, user, key, known_hosts and instrument_id are
// required.
UploadConfigResult ReadUploadConfig(const std::vector<std::string>& args, const std::string& ini,
                                    const std::string& prefix);

// "  --PREFIXkey VALUE  meaning" lines for a usage text.
std::string UploadOptionsText(const std::string& prefix);

}  // namespace upload
