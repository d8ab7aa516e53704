#include "capture_upload.h"

#include <pthread.h>
#include <signal.h>

#include <iostream>
#include <utility>

#include "console.h"
#include "sftp_session.h"

namespace cli {
namespace {

constexpr char kPrefix[] = "upload-";

}  // namespace

CaptureUploadSettings ReadCaptureUpload(const Args& args, const std::string& defaultIni) {
  std::string ini = defaultIni;
  for (std::size_t i = 0; i < args.size(); ++i) {
    if (args[i] == "--config" && i + 1 < args.size()) ini = args[i + 1];
    if (args[i].rfind("--config=", 0) == 0) ini = args[i].substr(9);
  }
  // A --config that is not there is capture's own refusal, told by its reader.
  upload::UploadConfigResult read = upload::ReadUploadConfig(args, ini, kPrefix);
  return {std::move(read.config), std::move(read.rest), std::move(read.error)};
}

std::unique_ptr<upload::UploadWorker> StartCaptureUploads(upload::UploadConfig config,
                                                          const std::string& output,
                                                          Console& console) {
  if (!config.Enabled()) return nullptr;
  config.output = output;
  const upload::UploadConfig session = config;
  // The thread takes the signal mask it is started with: the station's signals (stop,
  // reopen) go to the station's thread, whose waits they cut short, and a write to a
  // connection the server closed is an error there, not the end of the station.
  sigset_t blocked, before;
  sigemptyset(&blocked);
  for (int signal : {SIGTERM, SIGINT, SIGHUP, SIGPIPE}) sigaddset(&blocked, signal);
  ::pthread_sigmask(SIG_BLOCK, &blocked, &before);
  auto worker = std::make_unique<upload::UploadWorker>(
      std::move(config), [session] { return upload::OpenSftpSession(session); },
      [&console](const std::string& line) { console.Out(line + "\n"); },
      [&console](const std::string& line) { console.Error("quenmark capture", line); });
  ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
  console.Out("quenmark capture: closed days go to " + session.user + "@" + session.host + ":" +
              std::to_string(session.port) + " (the queue: " + output + "/" +
              upload::kQueueFileName + ")\n");
  return worker;
}

void ClosedDays::Closed(const std::string& obsDirectory) {
  std::cout << obsDirectory << " closed" << std::endl;
  std::lock_guard<std::mutex> lock(mutex_);
  if (uploads_) uploads_->DayClosed(obsDirectory);
}

void ClosedDays::SetUploads(std::unique_ptr<upload::UploadWorker> uploads) {
  std::unique_ptr<upload::UploadWorker> before;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    before = std::exchange(uploads_, std::move(uploads));
  }
}

std::string CaptureUploadHelp() {
  return "The upload of each closed day's Digital RF dataset ([upload]; no host: none):\n" +
         upload::UploadOptionsText(kPrefix);
}

}  // namespace cli
