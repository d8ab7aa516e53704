/*
 * Chooses days from the queue and copies each one to the server under a bandwidth limit. RunDue
 * and SendNow differ in which days they choose and whether the backoff counts; both take the
 * sender lock and hand over to SendDays, which shares one session among the days and calls SendDay
 * for each. Problems travel up as exceptions, UploadFailure or Stopped, and SendDays alone decides
 * whether to set a day aside, start the backoff or end quietly. The backoff and pacing fields have
 * no lock, so one thread at a time may use an Uploader.
 */
#include "uploader.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <iomanip>
#include <sstream>

#include "local_dataset.h"

namespace upload {
namespace {

constexpr platform::Micros kStopPoll = 100'000;  // [µs] longest pacing wait between stop checks
constexpr std::size_t kMinChunk = 1024;          // [B]
constexpr std::size_t kMaxChunk = 32 * 1024;     // [B] what every SFTP server takes in one write
constexpr char kPartSuffix[] = ".part";

// An empty directory leaves the name relative, so that it resolves from wherever the server's
// session starts.
std::string JoinPath(const std::string& dir, const std::string& name) {
  if (dir.empty()) return name;
  return dir.back() == '/' ? dir + name : dir + "/" + name;
}

std::string Parent(const std::string& path) {
  const auto slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash);
}

// Fractions of a second are dropped. The format must fit 64 characters with its end, as strftime
// leaves the buffer unspecified otherwise; the longest one used here gives 20.
std::string UtcText(platform::Micros utc, const char* format) {
  const std::time_t seconds = static_cast<std::time_t>(utc / platform::kMicrosPerSecond);
  std::tm tm{};
  ::gmtime_r(&seconds, &tm);
  char text[64];
  std::strftime(text, sizeof text, format, &tm);
  return text;
}

// Fits the waits Failed produces: 1, 2, 4, 8, 16 and 32 minutes, then the cap, which is the only
// one to reach 60.
std::string RetryText(platform::Micros wait) {
  const long minutes = static_cast<long>(wait / (60 * platform::kMicrosPerSecond));
  return minutes >= 60 ? "1 h" : std::to_string(minutes) + " min";
}

// Sends a file's bytes from `offset` as chunks read from the station's copy.
class LocalReader {
 public:
  // O_NOFOLLOW refuses a path whose last name is a symbolic link. When the open fails the
  // constructor throws, so the destructor does not run on a bad descriptor.
  explicit LocalReader(const std::string& path)
      : path_(path), fd_(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW)) {
    if (fd_ < 0)
      throw UploadFailure(FailureKind::Local, "cannot read " + path + ": " + std::strerror(errno));
  }
  ~LocalReader() { ::close(fd_); }
  LocalReader(const LocalReader&) = delete;
  LocalReader& operator=(const LocalReader&) = delete;

  // May return fewer bytes than asked, so the caller must advance by the result. Reading nothing
  // means the file ended before the size noted earlier, which counts as a failure of the station's
  // copy.
  std::size_t Read(std::uint64_t offset, char* buffer, std::size_t size) {
    for (;;) {
      const ssize_t n = ::pread(fd_, buffer, size, static_cast<off_t>(offset));
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0)
        throw UploadFailure(FailureKind::Local, "cannot read " + path_ + ": " +
                                                    (n < 0 ? std::strerror(errno) : "it shrank"));
      return static_cast<std::size_t>(n);
    }
  }

 private:
  std::string path_;
  int fd_;
};

}  // namespace

std::string RemotePath(const UploadConfig& config, const std::string& relative) {
  return JoinPath(config.remoteDir, relative);
}

std::string PartName(const std::string& dataset) {
  return dataset + kPartSuffix;
}

std::string TriggerPrefix(const UploadConfig& config, const std::string& dataset) {
  // Appended in steps: GCC 12 warns falsely (-Wrestrict) on a literal + a string here.
  std::string prefix = "c";
  prefix += ObservationName(dataset);
  prefix += "_#";
  prefix += config.instrumentId;
  prefix += "_#";
  return prefix;
}

std::string TriggerTime(platform::Micros utc) {
  return UtcText(utc, "%Y-%m-%dT%H-%M");
}

// The queue and the clock are kept by reference and must outlive the uploader.
Uploader::Uploader(UploadConfig config, UploadQueue& queue, RemoteConnector connect,
                   platform::Clock& clock, Tell tell, Tell warn)
    : config_(std::move(config)),
      queue_(queue),
      connect_(std::move(connect)),
      clock_(clock),
      tell_(std::move(tell)),
      warn_(std::move(warn)) {}

bool Uploader::Due(const QueuedDay& day) const {
  return clock_.Utc() >= day.closedUtc + config_.delayMinutes * 60 * platform::kMicrosPerSecond;
}

std::optional<platform::Micros> Uploader::NextAttempt() {
  std::string error;
  const std::vector<QueuedDay> days = queue_.Load(error);
  std::optional<platform::Micros> next;
  for (const QueuedDay& d : days) {
    if (d.state != DayState::Queued && d.state != DayState::Sending) continue;
    // Turns a UTC deadline into the clock's own time by adding what is left of the delay to Now().
    // A day closed at 12:00 with a delay of 30 min, seen at 12:20, gives Now() plus 10 min; one
    // overdue gives Now().
    const platform::Micros due =
        clock_.Now() +
        std::max<platform::Micros>(
            0, d.closedUtc + config_.delayMinutes * 60 * platform::kMicrosPerSecond - clock_.Utc());
    next = next ? std::min(*next, due) : due;
  }
  if (next && failures_ > 0) next = std::max(*next, retryAt_);
  // An unreadable queue may list no days at all, so the time of the next try comes from the
  // backoff alone.
  if (!error.empty() && failures_ > 0) next = retryAt_;
  return next;
}

int Uploader::RunDue() {
  if (failures_ > 0 && clock_.Now() < retryAt_) return 0;
  std::string error;
  std::vector<QueuedDay> days = queue_.Load(error);
  if (!error.empty()) {
    // An unreadable queue backs off like a server failure; no day is to blame, so the name is
    // empty.
    Failed(UploadFailure(FailureKind::Local, error), {});
    return 0;
  }
  std::vector<QueuedDay> due;
  for (const QueuedDay& d : days)
    if ((d.state == DayState::Queued || d.state == DayState::Sending) && Due(d)) due.push_back(d);
  if (due.empty()) return 0;
  // Tried only when something is due, and not waited for. The list was read before the lock, so
  // another uploader may have finished a day since; SendDay's look for a trigger catches that.
  FileLock sender(queue_.SenderLockPath(), false);
  if (!sender.Held()) return 0;  // `quenmark upload` is sending them
  int sent = 0;
  SendDays(due, sent);
  return sent;
}

bool Uploader::SendNow(const std::string& day) {
  std::string error;
  const std::vector<QueuedDay> days = queue_.Load(error);
  if (!error.empty()) {
    warn_("upload: " + error);
    return false;
  }
  std::vector<QueuedDay> chosen;
  for (const QueuedDay& d : days) {
    if (!day.empty() && DatasetDay(d.dataset) != day) continue;
    // A failed day is taken only when its date is given, and one already done is not sent again
    // even then.
    if (d.state == DayState::Queued || d.state == DayState::Sending ||
        (!day.empty() && d.state == DayState::Failed))
      chosen.push_back(d);
  }
  // Nothing to send counts as success, also for a date the queue does not hold.
  if (chosen.empty()) return true;
  FileLock sender(queue_.SenderLockPath(), false);
  if (!sender.Held()) {
    warn_("upload: another upload from " + queue_.OutputDir() +
          " is running (quenmark capture?); try again later");
    return false;
  }
  failures_ = 0;  // asked for now: no backoff
  int sent = 0;
  const Outcome outcome = SendDays(chosen, sent);
  // SendDays returns Sent even when it set days aside, so the count has to match as well.
  return outcome == Outcome::Sent && sent == static_cast<int>(chosen.size());
}

Uploader::Outcome Uploader::SendDays(const std::vector<QueuedDay>& days, int& sent) {
  std::unique_ptr<RemoteFiles> remote;
  paceStarted_ = false;
  // A copy, because SendDay changes the entry as it goes and the handlers below store what it had
  // reached.
  for (QueuedDay day : days) {
    try {
      // Connecting inside the try makes a refused session a failure of the day at hand: its error
      // is recorded, while its state and attempts stay as they were.
      if (!remote) remote = connect_();
      const std::string line = SendDay(*remote, day);
      Succeeded();
      tell_(line);
      ++sent;
    } catch (const Stopped&) {
      // Nothing is stored and no backoff starts. A day stopped in mid-transfer was already
      // recorded as Sending, so a later pass takes it up.
      return Outcome::Stopped;
    } catch (const UploadFailure& failure) {
      day.error = failure.what();
      if (failure.kind() == FailureKind::Local) {
        // The station's copy is damaged or gone: told, set aside, and the next day goes on.
        day.state = DayState::Failed;
        Store(day);
        warn_("upload: " + day.dataset + " set aside: " + failure.what());
        continue;
      }
      Store(day);
      Failed(failure, day.dataset);
      return Outcome::Failed;
    }
  }
  return Outcome::Sent;
}

// A failed write is told but not thrown, so the upload goes on. If Done is lost this way, the next
// pass finds the trigger on the server and records it then.
void Uploader::Store(const QueuedDay& day) {
  if (const std::string error = queue_.Update(day); !error.empty())
    warn_("upload: cannot record " + day.dataset + " in the queue: " + error);
}

// Checks one level at a time from the top: "A/B" looks at "A", then "A/B", making what is absent.
// The configured remote directory itself is neither checked nor made.
void Uploader::MakeDirs(RemoteFiles& remote, const std::string& relative) {
  std::string path;
  std::size_t from = 0;
  while (from <= relative.size()) {
    const auto slash = relative.find('/', from);
    const std::string part =
        relative.substr(from, slash == std::string::npos ? std::string::npos : slash - from);
    path = path.empty() ? part : path + "/" + part;
    const std::string full = RemotePath(config_, path);
    const auto entry = remote.Stat(full);
    if (!entry) {
      remote.MakeDir(full);
    } else if (!entry->directory) {
      throw UploadFailure(FailureKind::Server, full + " on the server is not a directory");
    }
    if (slash == std::string::npos) break;
    from = slash + 1;
  }
}

// The order carries the guarantees: look for a trigger, fill the temporary tree, compare sizes,
// rename, and make the trigger last, as it announces a complete day. `day` is updated on the way,
// so after an exception the caller still holds the state reached.
std::string Uploader::SendDay(RemoteFiles& remote, QueuedDay& day) {
  const std::string prefix = TriggerPrefix(config_, day.dataset);
  const std::string home = config_.remoteDir.empty() ? "." : config_.remoteDir;
  for (const std::string& name : remote.List(home)) {
    // Compared without the time, which an earlier attempt chose and may not have recorded.
    if (name.rfind(prefix, 0) == 0) {
      // Triggered before the station could record it: done, and never triggered again.
      day.state = DayState::Done;
      day.trigger = name;
      day.error.clear();
      if (day.uploadedUtc == 0) day.uploadedUtc = clock_.Utc();
      Store(day);
      return UtcText(clock_.Utc(), "%Y-%m-%dT%H:%M:%SZ") + " " + day.dataset +
             " was on the server already, with its trigger " + name;
    }
  }

  // Read before the attempt is counted and before the dataset is touched on the server, so an
  // unreadable copy changes nothing there.
  const LocalDataset local = ReadLocalDataset(queue_.LocalPath(day.dataset));
  day.state = DayState::Sending;
  ++day.attempts;
  // Recorded before the first byte, so that a crash leaves the day as Sending, which RunDue still
  // picks up.
  Store(day);

  const std::string finalPath = RemotePath(config_, day.dataset);
  const std::string partPath = RemotePath(config_, PartName(day.dataset));
  MakeDirs(remote, Parent(day.dataset));
  if (const auto there = remote.Stat(finalPath)) {
    // Renamed but not triggered: checked again below through the temporary name.
    if (!remote.Stat(partPath)) remote.Rename(finalPath, partPath);
  }
  if (!remote.Stat(partPath)) remote.MakeDir(partPath);
  for (const std::string& dir : local.directories) {
    const auto entry = remote.Stat(partPath + "/" + dir);
    if (!entry) remote.MakeDir(partPath + "/" + dir);
  }

  const platform::Micros started = clock_.Now();
  Transfer transfer{day.dataset, local.bytes};
  for (const auto& file : local.files) {
    const auto entry = remote.Stat(partPath + "/" + file.path);
    // For a file of 1000 B, 400 B on the server resume at 400, 1000 B are skipped, and 1500 B or
    // no file start at 0. An empty file that is absent still goes through SendFile, which creates
    // it.
    std::uint64_t offset = 0;
    // A longer file than ours is not ours to resume: it is written again from the start.
    if (entry && !entry->directory && entry->size <= file.size) offset = entry->size;
    transfer.present += offset;
    if (entry && offset == file.size) continue;
    SendFile(remote, queue_.LocalPath(day.dataset) + "/" + file.path, partPath + "/" + file.path,
             file.size, offset, transfer);
  }
  // Asks the server afresh about each file, skipped ones included. A mismatch leaves the temporary
  // tree in place for the next attempt to resume.
  for (const auto& file : local.files) {
    const auto entry = remote.Stat(partPath + "/" + file.path);
    if (!entry || entry->size != file.size)
      throw UploadFailure(FailureKind::Server,
                          "the server holds " + std::to_string(entry ? entry->size : 0) + " B of " +
                              file.path + " after sending " + std::to_string(file.size) + " B");
  }
  remote.Rename(partPath, finalPath);
  // One reading serves the trigger's name, the queue entry and the line told, so the three agree.
  const platform::Micros uploaded = clock_.Utc();
  const std::string trigger = prefix + TriggerTime(uploaded);
  remote.MakeDir(RemotePath(config_, trigger));

  const double seconds =
      static_cast<double>(clock_.Now() - started) / static_cast<double>(platform::kMicrosPerSecond);
  day.state = DayState::Done;
  day.uploadedUtc = uploaded;
  day.bytes = local.bytes;
  day.seconds = seconds;
  day.trigger = trigger;
  day.error.clear();
  Store(day);
  std::ostringstream line;
  line << UtcText(uploaded, "%Y-%m-%dT%H:%M:%SZ") << " uploaded " << day.dataset << ": "
       << local.bytes << " B in " << std::fixed << std::setprecision(1) << seconds << " s";
  // The rate counts only the bytes of this attempt: 3,000,000 B in 60 s are 400.0 kbit/s. A
  // resumed day thus does not look faster than it was.
  if (seconds > 0)
    line << ", " << static_cast<double>(transfer.sentNow) * 8.0 / 1000.0 / seconds << " kbit/s";
  if (transfer.sentNow != local.bytes) line << " (" << transfer.sentNow << " B sent now)";
  line << ", trigger " << trigger;
  return line.str();
}

void Uploader::SendFile(RemoteFiles& remote, const std::string& local,
                        const std::string& remotePath, std::uint64_t size, std::uint64_t offset,
                        Transfer& transfer) {
  LocalReader reader(local);
  // 1 kbit/s is 125 B/s. A limit of 1000 gives 125,000 B/s and chunks of 15,625 B, an eighth of a
  // second's worth; 8000 would give 125,000 B and is held to the maximum. The limit must be above
  // zero, since the rate is a divisor below.
  const std::uint64_t rate = static_cast<std::uint64_t>(config_.bandwidthKbps) * 125;  // [B/s]
  const std::size_t chunk = std::clamp<std::size_t>(rate / 8, kMinChunk, kMaxChunk);
  std::vector<char> buffer(chunk);
  auto file = remote.OpenForWrite(remotePath, offset);
  // Pacing starts with the pass's first file, after connecting and listing, and runs on across
  // files and days, so the limit holds for the whole pass and not for each file.
  if (!paceStarted_) {
    paceStarted_ = true;
    paceStart_ = clock_.Now();
    paceBytes_ = 0;
  }
  while (offset < size) {
    if (stop_ && stop_()) throw Stopped{};
    const std::size_t n =
        reader.Read(offset, buffer.data(),
                    static_cast<std::size_t>(std::min<std::uint64_t>(chunk, size - offset)));
    file->Write(buffer.data(), n);
    offset += n;
    transfer.present += n;
    transfer.sentNow += n;
    // With 125,000 B/s, 250,000 B in total hold the next chunk until 2 s after the start. Time
    // lost to a slow server is made up, as later chunks then go without waiting.
    paceBytes_ += n;
    if (progress_) progress_(transfer.dataset, transfer.present, transfer.total);
    // The bytes so far are paid for at the limit before the next ones go.
    WaitUntil(paceStart_ +
              static_cast<platform::Micros>(paceBytes_ * platform::kMicrosPerSecond / rate));
  }
  file->Close();
}

// Sleeps in slices of at most 100 ms, so a stop is noticed soon even in a long wait; a time
// already past returns at once.
void Uploader::WaitUntil(platform::Micros t) {
  while (clock_.Now() < t) {
    if (stop_ && stop_()) throw Stopped{};
    clock_.SleepUntil(std::min(t, clock_.Now() + kStopPoll));
  }
}

void Uploader::Failed(const UploadFailure& failure, const std::string& dataset) {
  ++failures_;
  platform::Micros wait = kFirstRetry;
  // The first failure waits 1 min, the fourth 8 min, and the seventh would reach 64 min but is cut
  // to 60. Doubling ends at the cap, so a long row of failures cannot overflow it.
  for (int i = 1; i < failures_ && wait < kLastRetry; ++i) wait *= 2;
  wait = std::min(wait, kLastRetry);
  retryAt_ = clock_.Now() + wait;
  // Only a change of kind is told; repeats lengthen the wait in silence, even with another text.
  if (failingKind_ != failure.kind()) {
    failingKind_ = failure.kind();
    failingText_ = failure.what();
    warn_("upload: " + std::string(failure.what()) + (dataset.empty() ? "" : " (" + dataset + ")") +
          "; the queue is kept, trying again in " + RetryText(wait) +
          " and then less often, up to every hour");
  }
}

void Uploader::Succeeded() {
  // Told only when a warning went out before; the count must be read before it is reset below.
  if (failingKind_) {
    tell_("upload: working again after " + std::to_string(failures_) + " failed attempt" +
          (failures_ == 1 ? "" : "s") + " (" + failingText_ + ")");
  }
  failingKind_.reset();
  failures_ = 0;
}

}  // namespace upload
