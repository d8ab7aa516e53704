#pragma once
// The station's uploads in a thread of their own, so that the receiver's stream never waits
// on the network: closed days are handed over without blocking, entered into the queue and
// sent when their delay has passed, with the uploader's backoff between failures. Stopping
// ends a transfer between two writes (it is resumed at the next start).

#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "upload_config.h"
#include "upload_queue.h"
#include "uploader.h"

namespace upload {

// How long the thread sleeps at most before it reads the queue again, which `quenmark
// upload` may have changed meanwhile.
inline constexpr platform::Micros kQueueRecheck = 3600 * platform::kMicrosPerSecond;  // [µs]

// "<CALLSIGN>_<GRID>/OBS…" of a day's OBS directory (its last two names).
std::string DatasetOfDirectory(const std::string& obsDirectory);

class UploadWorker {
 public:
  // Starts the thread. `connect` opens the server's session (OpenSftpSession in the program).
  UploadWorker(UploadConfig config, RemoteConnector connect, Uploader::Tell tell,
               Uploader::Tell warn);
  // Stops the thread and waits for it.
  ~UploadWorker();
  UploadWorker(const UploadWorker&) = delete;
  UploadWorker& operator=(const UploadWorker&) = delete;

  // A day's dataset is closed (its OBS directory). Returns at once.
  void DayClosed(const std::string& obsDirectory);

 private:
  void Loop();

  platform::SteadyClock clock_;
  UploadConfig config_;
  UploadQueue queue_;
  Uploader::Tell warn_;
  Uploader uploader_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::pair<std::string, platform::Micros>> closed_;  // dataset, [µs UTC]
  bool stop_ = false;
  std::thread thread_;
};

}  // namespace upload
