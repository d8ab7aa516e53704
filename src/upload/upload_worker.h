#pragma once
// The station's uploads in a thread of their own, so that the receiver's stream never waits
// on the network. Every minute it looks for closed days on the disk (a day before today's UTC
// date with no file still being written, from the queue's first day on) and enters those not
// queued yet, so that a day closed while the station was down is found at the next start;
// a day handed over by DayClosed goes in at once. Each is sent when its delay has passed,
// with the uploader's backoff between failures. Stopping ends a transfer between two writes
// (it is resumed at the next start).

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

// How long the thread sleeps at most before it looks at the disk and the queue again.
inline constexpr platform::Micros kDiskScan = 60 * platform::kMicrosPerSecond;  // [µs]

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
  void Scan();

  platform::SteadyClock clock_;
  UploadConfig config_;
  UploadQueue queue_;
  Uploader::Tell warn_;
  Uploader uploader_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::vector<std::pair<std::string, platform::Micros>> closed_;  // dataset, [µs UTC]
  bool stop_ = false;
  std::string lastScanError_;  // told once until it changes
  std::thread thread_;
};

}  // namespace upload
