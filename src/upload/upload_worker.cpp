/*
 * Runs the uploads as one loop on a background thread: take the days handed over, enter them in
 * the queue, look on the disk for others, let the uploader send what is due, then sleep.
 * DayClosed, on the caller's thread, just appends to closed_ and wakes the loop. mutex_ guards
 * closed_ and stop_ and is free during disk and network work, because the uploader's stop check
 * takes it too.
 */
#include "upload_worker.h"

#include <algorithm>
#include <chrono>
#include <set>

#include "local_dataset.h"

namespace upload {

std::string DatasetOfDirectory(const std::string& obsDirectory) {
  std::string path = obsDirectory;
  while (path.size() > 1 && path.back() == '/') path.pop_back();
  // Cuts before the second slash from the end: "/out/drf/A_B/OBS1/" gives "A_B/OBS1".
  const auto last = path.rfind('/');
  if (last == std::string::npos || last == 0) return path;
  const auto before = path.rfind('/', last - 1);
  return path.substr(before == std::string::npos ? 0 : before + 1);
}

UploadWorker::UploadWorker(UploadConfig config, RemoteConnector connect, Uploader::Tell tell,
                           Uploader::Tell warn)
    : config_(std::move(config)),
      queue_(config_.output),
      warn_(warn),
      uploader_(config_, queue_, std::move(connect), clock_, std::move(tell), std::move(warn)) {
  uploader_.SetStop([this] {
    std::lock_guard<std::mutex> lock(mutex_);
    return stop_;
  });
  // Started last, because Loop uses the members and the stop check from its first pass.
  thread_ = std::thread([this] { Loop(); });
}

UploadWorker::~UploadWorker() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  thread_.join();
}

void UploadWorker::DayClosed(const std::string& obsDirectory) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_.emplace_back(DatasetOfDirectory(obsDirectory), clock_.Utc());
  }
  wake_.notify_all();
}

void UploadWorker::Scan() {
  const std::string today = UtcDate(clock_.Utc());
  std::string error;
  std::string first = queue_.FirstDay(error);
  if (error.empty() && first.empty()) {
    error = queue_.Begin(today);
    first = today;
  }
  std::set<std::string> known;
  // Days in every state count as known, so one already done or failed is not offered again.
  for (const QueuedDay& d : queue_.Load(error)) known.insert(d.dataset);
  if (!error.empty()) {
    if (error != lastScanError_) warn_("upload: " + error);
    lastScanError_ = error;
    return;
  }
  lastScanError_.clear();
  const std::string root = config_.output + "/" + kDatasetRoot;
  for (const std::string& dataset : ClosedDatasetsFrom(root, first, today, known))
    if (const std::string why = queue_.Add(dataset, clock_.Utc()); !why.empty())
      warn_("upload: cannot queue " + dataset + ": " + why);
}

void UploadWorker::Loop() {
  for (;;) {
    std::vector<std::pair<std::string, platform::Micros>> closed;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      if (stop_) return;
      // Swapped out so that the queue's file work runs without the lock DayClosed needs.
      closed.swap(closed_);
    }
    for (const auto& [dataset, utc] : closed)
      if (const std::string error = queue_.Add(dataset, utc); !error.empty())
        warn_("upload: cannot queue " + dataset + ": " + error);
    Scan();
    uploader_.RunDue();
    const platform::Micros now = clock_.Now();
    platform::Micros next =
        std::min(uploader_.NextAttempt().value_or(now + kDiskScan), now + kDiskScan);
    // Still due right after a pass: another uploader holds the queue. Look again later.
    if (next <= now) next = now + kFirstRetry;
    // The condition is tested under the lock before sleeping, so a day closed during the pass is
    // picked up without a wait.
    std::unique_lock<std::mutex> lock(mutex_);
    wake_.wait_for(lock, std::chrono::microseconds(std::max<platform::Micros>(next - now, 0)),
                   [this] { return stop_ || !closed_.empty(); });
  }
}

}  // namespace upload
