/*
 * Keeps the days to upload in a text file, one line per dataset, and decides which dataset names
 * are valid. Add, Update and Begin each take the queue lock, load the file, change what they
 * loaded and write the whole file anew; the list is not kept in memory between calls. Failures
 * come back as text, with an empty string for success. A file with a line that cannot be parsed is
 * refused as a whole, so no change is written over it.
 */
#include "upload_queue.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>

#include "whole_file.h"

namespace upload {
namespace {

constexpr std::size_t kMaxQueueBytes = 16 << 20;
// DayStateName and StateNamed convert by position, so the order must match the values of DayState,
// and a new state needs its name at the same place.
constexpr const char* kStateNames[] = {"queued", "sending", "done", "failed"};
constexpr char kFirstDayKey[] = "first-day=";

// Names become parts of a path, so "/", "." and ".." are refused to keep them inside the dataset
// root. Blanks are refused because they separate the fields of a queue line.
bool PlainName(const std::string& name) {
  if (name.empty() || name == "." || name == "..") return false;
  for (unsigned char ch : name)
    if (ch <= ' ' || ch == '/' || ch == 0x7f) return false;
  return true;
}

bool Digits(const std::string& s, std::size_t from, std::size_t count) {
  // The bound is tested for each character, so a text that is too short gives false instead of a
  // read past its end.
  for (std::size_t i = from; i < from + count; ++i)
    if (i >= s.size() || s[i] < '0' || s[i] > '9') return false;
  return true;
}

std::optional<DayState> StateNamed(const std::string& name) {
  for (std::size_t i = 0; i < std::size(kStateNames); ++i)
    if (name == kStateNames[i]) return static_cast<DayState>(i);
  return std::nullopt;
}

// A line break in an error text would split the record in two, and the second half would make the
// file unreadable as a queue.
std::string Escape(const std::string& text) {
  std::string out;
  for (char ch : text) out += (ch == '\n' || ch == '\r' || ch == '\t') ? ' ' : ch;
  return out;
}

// One line: the dataset, then key=value fields; `error=` takes the rest of the line.
std::string FormatDay(const QueuedDay& d) {
  std::ostringstream line;
  line << d.dataset << " state=" << DayStateName(d.state) << " closed=" << d.closedUtc
       << " attempts=" << d.attempts;
  // These fields are written for a finished day only; in the other states they read back as the
  // defaults of QueuedDay.
  if (d.state == DayState::Done)
    line << " uploaded=" << d.uploadedUtc << " bytes=" << d.bytes << " seconds=" << d.seconds
         << " trigger=" << d.trigger;
  if (!d.error.empty()) line << " error=" << Escape(d.error);
  return line.str();
}

std::optional<QueuedDay> ParseDay(const std::string& line) {
  QueuedDay day;
  std::string rest = line;
  // Cut off before the line is split into words, since the message may hold blanks and "=" of its
  // own. The first match is the field itself, so a later " error=" inside the message stays part
  // of it. 7 is the length of " error=".
  if (const auto e = rest.find(" error="); e != std::string::npos) {
    day.error = rest.substr(e + 7);
    rest.resize(e);
  }
  std::istringstream words(rest);
  if (!(words >> day.dataset) || !ValidDatasetName(day.dataset)) return std::nullopt;
  bool haveState = false;
  for (std::string word; words >> word;) {
    const auto eq = word.find('=');
    if (eq == std::string::npos) return std::nullopt;
    const std::string key = word.substr(0, eq);
    const std::string value = word.substr(eq + 1);
    // The conversions throw on text that is no number or does not fit the type; the whole line is
    // refused then.
    try {
      if (key == "state") {
        const auto s = StateNamed(value);
        if (!s) return std::nullopt;
        day.state = *s;
        haveState = true;
      } else if (key == "closed") {
        day.closedUtc = std::stoll(value);
      } else if (key == "attempts") {
        day.attempts = std::stoi(value);
      } else if (key == "uploaded") {
        day.uploadedUtc = std::stoll(value);
      } else if (key == "bytes") {
        day.bytes = std::stoull(value);
      } else if (key == "seconds") {
        day.seconds = std::stod(value);
      } else if (key == "trigger") {
        day.trigger = value;
      }  // a key of a later version is left alone
    } catch (const std::exception&) {
      return std::nullopt;
    }
  }
  // The state is the one field a line must have; the other fields keep their defaults when absent.
  if (!haveState) return std::nullopt;
  return day;
}

void Sort(std::vector<QueuedDay>& days) {
  // Oldest day first, with the dataset name to settle the order within a day.
  std::sort(days.begin(), days.end(), [](const QueuedDay& a, const QueuedDay& b) {
    const std::string da = DatasetDay(a.dataset), db = DatasetDay(b.dataset);
    return da != db ? da < db : a.dataset < b.dataset;
  });
}

}  // namespace

const char* DayStateName(DayState state) {
  return kStateNames[static_cast<int>(state)];
}

// Takes exactly "<name>/OBS" and a date and time at fixed places: in OBS2026-01-01T00-00 the year
// starts at index 3, the month at 8, the day at 11. The length of 19 is tested before single
// characters are read, so those indexes exist. A second slash would land in obs, where PlainName
// refuses it.
bool ValidDatasetName(const std::string& dataset) {
  const auto slash = dataset.find('/');
  if (slash == std::string::npos) return false;
  const std::string station = dataset.substr(0, slash);
  const std::string obs = dataset.substr(slash + 1);
  // OBS2026-01-01T00-00
  return PlainName(station) && PlainName(obs) && obs.size() == 19 && obs.rfind("OBS", 0) == 0 &&
         Digits(obs, 3, 4) && obs[7] == '-' && Digits(obs, 8, 2) && obs[10] == '-' &&
         Digits(obs, 11, 2) && obs[13] == 'T' && Digits(obs, 14, 2) && obs[16] == '-' &&
         Digits(obs, 17, 2);
}

// Ten characters after "OBS": OBS2026-01-01T00-00 gives 2026-01-01. A name shorter than 3 + 10
// characters gives an empty string.
std::string DatasetDay(const std::string& dataset) {
  const std::string obs = ObservationName(dataset);
  return obs.size() >= 13 ? obs.substr(3, 10) : std::string();
}

std::string ObservationName(const std::string& dataset) {
  const auto slash = dataset.find('/');
  return slash == std::string::npos ? dataset : dataset.substr(slash + 1);
}

FileLock::FileLock(const std::string& path, bool wait) {
  // Read-only is enough for flock, so a lock file made by another user (root running
  // `quenmark upload` beside the service) still locks.
  fd_ = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0644);
  if (fd_ < 0) return;
  int rc;
  do {
    // Without wait, a lock held elsewhere makes flock fail at once and held_ becomes false. A
    // signal that interrupts the call is no answer, so it is tried again.
    rc = ::flock(fd_, LOCK_EX | (wait ? 0 : LOCK_NB));
  } while (rc != 0 && errno == EINTR);
  held_ = rc == 0;
}

FileLock::~FileLock() {
  // Closing gives up the lock. The file stays on disk: if it were removed, two processes could
  // hold locks on two different files of the same name.
  if (fd_ >= 0) ::close(fd_);
}

UploadQueue::UploadQueue(std::string outputDir) : outputDir_(std::move(outputDir)) {
  // An empty directory would turn the paths below into "/...", at the root of the file system.
  if (outputDir_.empty()) outputDir_.push_back('.');  // (a literal here: GCC 12's false -Wrestrict)
}

std::string UploadQueue::LocalPath(const std::string& dataset) const {
  return outputDir_ + "/" + kDatasetRoot + "/" + dataset;
}
std::string UploadQueue::QueuePath() const {
  return outputDir_ + "/" + kQueueFileName;
}
// A file apart from the queue, because a lock on the queue file would stay with the old file once
// a new one is renamed over it.
std::string UploadQueue::LockPath() const {
  return outputDir_ + "/upload-queue.lock";
}
std::string UploadQueue::SenderLockPath() const {
  return outputDir_ + "/upload-sender.lock";
}

std::vector<QueuedDay> UploadQueue::Load(std::string& error) const {
  // The file is only ever replaced whole (renamed over), so a reader needs no lock, and a
  // look at the queue leaves nothing behind.
  return LoadUnlocked(error);
}

std::vector<QueuedDay> UploadQueue::LoadUnlocked(std::string& error, std::string* firstDay) const {
  error.clear();
  if (firstDay) firstDay->clear();
  std::vector<QueuedDay> days;
  std::ifstream in(QueuePath(), std::ios::binary);
  if (!in) {
    // No file yet means an empty queue, not an error.
    if (errno != ENOENT) error = QueuePath() + ": " + std::strerror(errno);
    return days;
  }
  std::string line;
  std::size_t total = 0;
  // Comments and empty lines are counted too, so the number in the message is the line's real
  // place in the file.
  for (int number = 1; std::getline(in, line); ++number) {
    total += line.size() + 1;
    if (total > kMaxQueueBytes) {
      error = QueuePath() + ": too long for a queue";
      return {};
    }
    if (line.empty() || line[0] == '#') continue;
    if (line.rfind(kFirstDayKey, 0) == 0) {
      // Handed back apart from the days, because a caller that saves must pass it on; otherwise
      // the rewritten file would lose it.
      if (firstDay) *firstDay = line.substr(std::strlen(kFirstDayKey));
      continue;
    }
    const auto day = ParseDay(line);
    if (!day) {
      // The list comes back empty along with the error, so a caller must look at the error before
      // it takes the queue for empty.
      error = QueuePath() + ":" + std::to_string(number) + ": not a queue line: " + line;
      return {};
    }
    days.push_back(*day);
  }
  Sort(days);
  return days;
}

std::string UploadQueue::SaveUnlocked(const std::vector<QueuedDay>& days,
                                      const std::string& firstDay) const {
  const std::string path = QueuePath();
  std::string text = "# quenmark upload queue: dataset state=... (rewritten by the station)\n";
  if (!firstDay.empty()) text += kFirstDayKey + firstDay + "\n";
  for (const QueuedDay& d : days) text += FormatDay(d) + "\n";
  // The old queue stays until the new one is whole on disk.
  if (const auto why = platform::WriteWholeFile(path, text)) return path + ": " + *why;
  return {};
}

std::string UploadQueue::Add(const std::string& dataset, platform::Micros closedUtc) {
  if (!ValidDatasetName(dataset)) return "not a day's dataset: " + dataset;
  // The lock spans load and save. Between two unlocked writers, the later save would drop the day
  // that the earlier one added.
  FileLock lock(LockPath(), true);
  std::string error, firstDay;
  std::vector<QueuedDay> days = LoadUnlocked(error, &firstDay);
  if (!error.empty()) return error;
  // A dataset already queued counts as success whatever its state, so adding it again does not set
  // a finished day back or clear its attempts.
  for (const QueuedDay& d : days)
    if (d.dataset == dataset) return {};
  QueuedDay day;
  day.dataset = dataset;
  day.closedUtc = closedUtc;
  days.push_back(day);
  Sort(days);
  return SaveUnlocked(days, firstDay);
}

std::string UploadQueue::Update(const QueuedDay& day) {
  FileLock lock(LockPath(), true);
  std::string error, firstDay;
  std::vector<QueuedDay> days = LoadUnlocked(error, &firstDay);
  if (!error.empty()) return error;
  auto it = std::find_if(days.begin(), days.end(),
                         [&](const QueuedDay& d) { return d.dataset == day.dataset; });
  // A day that is not in the file is added, so an update is not lost when its line has gone.
  if (it == days.end()) {
    days.push_back(day);
    Sort(days);
  } else {
    *it = day;
  }
  return SaveUnlocked(days, firstDay);
}

std::string UploadQueue::FirstDay(std::string& error) const {
  std::string firstDay;
  // An empty result can mean no such line or a failed read. A bad line further down can also leave
  // a date here with error set, so error has to be looked at first.
  LoadUnlocked(error, &firstDay);
  return firstDay;
}

std::string UploadQueue::Begin(const std::string& date) {
  FileLock lock(LockPath(), true);
  std::string error, firstDay;
  std::vector<QueuedDay> days = LoadUnlocked(error, &firstDay);
  if (!error.empty()) return error;
  // The first date recorded stands; later calls succeed without changing it.
  if (!firstDay.empty()) return {};
  return SaveUnlocked(days, date);
}

}  // namespace upload
