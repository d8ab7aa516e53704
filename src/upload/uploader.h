#pragma once
// Sends the queue's days to the network, oldest first, each exactly once and whole: into a
// temporary name beside its final one (<dataset>.part), resumed file by file from what the
// server already holds, checked against the station's sizes, renamed, and then announced by
// its trigger directory c<OBS name>_#<instrument ID>_#<UTC time>. A trigger already on the
// server (a crash after it was made) counts as done, so a day is never triggered twice.
//
// A failure ends the pass and the queue waits: 1 min, then twice as long after each failure
// in a row, up to 1 h, on the injected clock. Each kind of failure is told once when it
// starts and once when the upload works again; each day sent is one line (size, time, rate).
// The file bytes are paced to the bandwidth limit.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include "clock.h"
#include "remote_files.h"
#include "upload_config.h"
#include "upload_queue.h"

namespace upload {

inline constexpr platform::Micros kFirstRetry = 60 * platform::kMicrosPerSecond;   // [µs]
inline constexpr platform::Micros kLastRetry = 3600 * platform::kMicrosPerSecond;  // [µs]

// The remote names of a day's dataset and its trigger.
std::string RemotePath(const UploadConfig& config, const std::string& relative);
std::string PartName(const std::string& dataset);  // "<dataset>.part"
// c<OBS name>_#<instrument ID>_# (the UTC time follows).
std::string TriggerPrefix(const UploadConfig& config, const std::string& dataset);
// "YYYY-MM-DDTHH-MM" of a UTC time.
std::string TriggerTime(platform::Micros utc);

class Uploader {
 public:
  using Progress =
      std::function<void(const std::string& dataset, std::uint64_t sent, std::uint64_t total)>;
  // Takes one whole line, without its end: what was sent (tell), what failed (warn).
  using Tell = std::function<void(const std::string& line)>;

  Uploader(UploadConfig config, UploadQueue& queue, RemoteConnector connect, platform::Clock& clock,
           Tell tell, Tell warn);

  // Asked between writes and during the pacing waits: true ends the pass at once, leaving
  // the day to be resumed.
  void SetStop(std::function<bool()> stop) { stop_ = std::move(stop); }
  void SetProgress(Progress progress) { progress_ = std::move(progress); }

  // When the backoff allows: sends each day whose delay has passed, oldest first, until one
  // fails. The number of days sent.
  int RunDue();
  // The clock time [µs, Clock::Now()] at which RunDue has something to do: the backoff's end
  // after a failure, else the first waiting day's due time; nullopt when nothing waits.
  std::optional<platform::Micros> NextAttempt();

  // `quenmark upload`: sends now, ignoring the delay and the backoff, every waiting day, or
  // only those of `day` (YYYY-MM-DD; a failed one too). False, with the line told, when one
  // could not be sent or another uploader is sending.
  bool SendNow(const std::string& day = {});

  int FailuresInARow() const { return failures_; }

 private:
  struct Stopped {};
  enum class Outcome { Sent, Failed, Stopped };
  struct Transfer {
    std::string dataset;
    std::uint64_t total = 0;    // [B] the day's files
    std::uint64_t present = 0;  // [B] on the server so far
    std::uint64_t sentNow = 0;  // [B] sent in this attempt
  };

  // Sends the days chosen, in order, over one session; `sent` counts the days done. Failed
  // when the server could not be used (the backoff then runs); a day whose own files are
  // unreadable is set aside and the others go on.
  Outcome SendDays(const std::vector<QueuedDay>& days, int& sent);
  // Sends one day; the line that tells it.
  std::string SendDay(RemoteFiles& remote, QueuedDay& day);
  void SendFile(RemoteFiles& remote, const std::string& local, const std::string& remotePath,
                std::uint64_t size, std::uint64_t offset, Transfer& transfer);
  void MakeDirs(RemoteFiles& remote, const std::string& relative);
  // Waits until the clock reaches t, asking stop_ on the way.
  void WaitUntil(platform::Micros t);
  void Failed(const UploadFailure& failure, const std::string& dataset);
  void Succeeded();
  bool Due(const QueuedDay& day) const;
  void Store(const QueuedDay& day);

  UploadConfig config_;
  UploadQueue& queue_;
  RemoteConnector connect_;
  platform::Clock& clock_;
  Tell tell_;
  Tell warn_;
  std::function<bool()> stop_;
  Progress progress_;

  int failures_ = 0;                        // failed passes in a row
  std::optional<FailureKind> failingKind_;  // told, and not recovered yet
  std::string failingText_;
  platform::Micros retryAt_ = 0;  // [µs] clock time
  // Pacing: the clock time a session's first byte went and the bytes since then.
  platform::Micros paceStart_ = 0;
  std::uint64_t paceBytes_ = 0;
  bool paceStarted_ = false;
};

}  // namespace upload
