#pragma once
// The station's upload inside `quenmark capture`: the [upload] section of the same ini file,
// its keys also capture's options with "upload-" in front (--upload-host, ...), and the
// uploads' thread, which the station never waits for.

#include <memory>
#include <mutex>
#include <string>

#include "subcommand.h"
#include "upload_config.h"
#include "upload_worker.h"

namespace cli {

class Console;

struct CaptureUploadSettings {
  upload::UploadConfig config;
  Args rest;          // capture's own arguments
  std::string error;  // non-empty: refused, with this one line
};

// Reads [upload] from the ini file the arguments name (--config), or `defaultIni`, and takes
// the upload's options out of `args`.
CaptureUploadSettings ReadCaptureUpload(const Args& args, const std::string& defaultIni);

// Starts the uploads into `output` when a host is set; null otherwise. Its lines go to the
// console: each day sent on standard output, each failure on standard error.
std::unique_ptr<upload::UploadWorker> StartCaptureUploads(upload::UploadConfig config,
                                                          const std::string& output,
                                                          Console& console);

// The days the station's Digital RF recorder closes (on its writer thread), told on standard
// output and handed to the uploads at once once they run, rather than found on disk at their
// next look (which still finds a day closed before they started). Made before the recorder
// and so ended after it: it owns the uploads, which no closed day can reach once gone.
class ClosedDays {
 public:
  void Closed(const std::string& obsDirectory);
  void SetUploads(std::unique_ptr<upload::UploadWorker> uploads);

 private:
  std::mutex mutex_;  // the recorder's thread against the station's
  std::unique_ptr<upload::UploadWorker> uploads_;
};

// The upload's options for capture's usage text.
std::string CaptureUploadHelp();

}  // namespace cli
