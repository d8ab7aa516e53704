#pragma once
// The station's upload inside `quenmark capture`: the [upload] section of the same ini file,
// its keys also capture's options with "upload-" in front (--upload-host, ...), and the
// uploads' thread, which the station never waits for.

#include <memory>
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

// The upload's options for capture's usage text.
std::string CaptureUploadHelp();

}  // namespace cli
