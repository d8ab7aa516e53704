#pragma once
// The days waiting to go to the network, kept on disk in the station's output directory
// (upload-queue.txt) so that they survive restarts: one line per day with its state. Every
// call reads the file afresh; a change reads, rewrites it beside and renames it under a lock
// (upload-queue.lock) that `quenmark capture` and `quenmark upload` share, so either can
// change the queue while the other runs.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "clock.h"

namespace upload {

// Where the station keeps its Digital RF datasets, under the output directory.
inline constexpr char kDatasetRoot[] = "drf";
inline constexpr char kQueueFileName[] = "upload-queue.txt";

enum class DayState {
  Queued,   // closed, waiting for its delay or for the server
  Sending,  // an upload began; what reached the server is kept there and resumed
  Done,     // the whole tree arrived and its trigger was made
  Failed,   // the station's own copy could not be read: left for `quenmark upload --day`
};

const char* DayStateName(DayState state);

struct QueuedDay {
  std::string dataset;  // "<CALLSIGN>_<GRID>/OBS<YYYY-MM-DD>T<HH-MM>" under drf/
  DayState state = DayState::Queued;
  platform::Micros closedUtc = 0;    // [µs since 1970 UTC] when the day was closed
  int attempts = 0;                  // upload attempts that began on this day
  platform::Micros uploadedUtc = 0;  // [µs since 1970 UTC] when its trigger was made
  std::uint64_t bytes = 0;           // [B] the dataset's size when it was sent
  double seconds = 0.0;              // [s] the transfer's duration
  std::string trigger;               // the trigger directory's name, once made
  std::string error;                 // the last failure, for --list
};

// "<CALLSIGN>_<GRID>/OBS<YYYY-MM-DD>T<HH-MM>": two plain names, the second a day's dataset.
bool ValidDatasetName(const std::string& dataset);
// "YYYY-MM-DD" of a dataset name.
std::string DatasetDay(const std::string& dataset);
// "OBS<YYYY-MM-DD>T<HH-MM>" of a dataset name.
std::string ObservationName(const std::string& dataset);

// An exclusive advisory lock on a file (made when missing); released when destroyed.
class FileLock {
 public:
  // Blocks until it is held when `wait`; otherwise tries once (Held() tells).
  FileLock(const std::string& path, bool wait);
  ~FileLock();
  FileLock(const FileLock&) = delete;
  FileLock& operator=(const FileLock&) = delete;
  bool Held() const { return held_; }

 private:
  int fd_ = -1;
  bool held_ = false;
};

class UploadQueue {
 public:
  explicit UploadQueue(std::string outputDir);

  // The queue's days in order of their day (then name). An unreadable or damaged file is an
  // error (its text in `error`), never an empty queue; a missing one is an empty queue.
  std::vector<QueuedDay> Load(std::string& error) const;
  // Adds a closed day; a day already there is left as it is. The error text, or empty.
  std::string Add(const std::string& dataset, platform::Micros closedUtc);
  // Replaces the entry of day.dataset. The error text, or empty.
  std::string Update(const QueuedDay& day);
  // The first UTC day (YYYY-MM-DD) whose datasets the station queues by itself: the day it
  // first ran with the upload, so that older days on its disk are sent only when asked for
  // (`quenmark upload --day`). Empty when not begun.
  std::string FirstDay(std::string& error) const;
  // Sets the first day when none is set yet. The error text, or empty.
  std::string Begin(const std::string& date);

  const std::string& OutputDir() const { return outputDir_; }
  std::string LocalPath(const std::string& dataset) const;
  std::string QueuePath() const;
  // The lock an uploader holds while it sends, so that only one sends at a time.
  std::string SenderLockPath() const;

 private:
  std::vector<QueuedDay> LoadUnlocked(std::string& error, std::string* firstDay = nullptr) const;
  std::string SaveUnlocked(const std::vector<QueuedDay>& days, const std::string& firstDay) const;
  std::string LockPath() const;

  std::string outputDir_;
};

}  // namespace upload
