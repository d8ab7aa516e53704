#pragma once
// The unattended station: runs the instrument tick after tick and writes what it sees into
// the output directory (see output_layout.h): the raw log and the peak CSV of each UTC day, a
// grab every grab period, latest.png and latest.csv replaced atomically, the day's
// dopplergram after midnight, and a status line per grab. It rides out a lost port (retried
// every kPortRetry, booted and tuned again) and writes that fail (one message per file, each
// retried at its next write), and it stops cleanly when told.

#include <QImage>
#include <atomic>
#include <deque>
#include <functional>
#include <map>
#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "capture_config.h"
#include "clock.h"
#include "file_system.h"
#include "instrument_port.h"
#include "peak_history.h"
#include "service_notifier.h"
#include "station_observer.h"

namespace station {

inline constexpr platform::Micros kTickPeriod = 1'250'000;                      // [µs]
inline constexpr platform::Micros kPortRetry = 5 * platform::kMicrosPerSecond;  // [µs]
inline constexpr platform::Micros kLogRetry = 10 * platform::kMicrosPerSecond;  // [µs]

// Renders a day's raw logs into their dopplergram pictures in the background, one at a time,
// so that the station's samples keep flowing meanwhile.
class DayRenderer {
 public:
  virtual ~DayRenderer() = default;
  // Starts rendering log into picture; the error text when it could not be started.
  virtual FileError Start(const std::string& log, const std::string& picture) = 0;
  // Nothing while the render started last runs; once it has ended, its outcome: nothing when
  // the picture was made, else what went wrong.
  virtual std::optional<FileError> Finished() = 0;
};

// A renderer that does the work in Start itself (tests, and callers with nothing to keep
// flowing meanwhile).
class InlineDayRenderer final : public DayRenderer {
 public:
  using Render = std::function<FileError(const std::string& log, const std::string& picture)>;
  explicit InlineDayRenderer(Render render) : render_(std::move(render)) {}
  FileError Start(const std::string& log, const std::string& picture) override {
    outcome_ = render_(log, picture);
    return std::nullopt;
  }
  std::optional<FileError> Finished() override { return std::exchange(outcome_, std::nullopt); }

 private:
  Render render_;
  std::optional<FileError> outcome_;
};

// What the signal handlers set and the loop reads.
struct StationSignals {
  std::atomic<bool> stop{false};    // SIGTERM, SIGINT
  std::atomic<bool> reopen{false};  // SIGHUP
};

class Station {
 public:
  Station(CaptureConfig config, Instrument& instrument, FileSystem& files, std::ostream& out,
          std::ostream& err, DayRenderer* renderDay = nullptr);

  // The port is a simulated board (device: what it is mapped to): said at the start and in
  // every status line, so that a station nobody looks at does not pass it off as a receiver.
  void SetSimulatedBoard(std::string device) { simulatedBoard_ = std::move(device); }
  // The service manager to tell: ready once started, reloading at a SIGHUP, stopping at the
  // end, and alive on every turn of the loop (its watchdog restarts a loop that stalls).
  void SetServiceNotifier(platform::ServiceNotifier* notifier) { notifier_ = notifier; }

  // The output directory, the instrument's start-up and today's files. False (with a line on
  // err) when the output directory cannot be made; a port that does not open is retried.
  bool Start();
  // Ticks every kTickPeriod until flags.stop, then shuts down; handles SIGHUP on the way.
  void Run(StationSignals& flags);
  // Runs until the clock reaches `until` [µs] (tests).
  void RunUntil(platform::Micros until, StationSignals& flags);
  // One turn of the loop: the tick when due, the port and the log watched, then a wait for the
  // instrument of at most maxWait [µs] (several stations in one loop take turns).
  void StepFor(StationSignals& flags, platform::Micros maxWait);
  // Closes and reopens the raw log and the peak CSV (logrotate's SIGHUP). Requests that come
  // faster than one a tick are handled as one.
  void ReopenFiles();
  // Flushes and closes every file, then the instrument's shutdown. Once.
  void Shutdown();

  // Followers of the run, told in the order added; each must outlive the station.
  void AddObserver(StationObserver& observer) { observers_.push_back(&observer); }

  // The picture of a grab: the last grabColumns columns over the time strip, and the title.
  QImage GrabPicture(platform::Micros utc) const;
  const CaptureConfig& config() const { return config_; }

 private:
  void Step(StationSignals& flags) { StepFor(flags, kTickPeriod); }
  void DoTick();
  void StartDay(platform::Micros utc);
  FileError MakeDayFolder();
  // Starts the raw log in the day's first file that holds nothing yet.
  void StartLog();
  void EndDay();
  void Grab(platform::Micros at);
  void WatchPort();
  void WatchLog();
  // The open raw log still at its path? A day folder removed or moved under the station
  // leaves the log writing into a file nobody can reach: a new segment starts then.
  void WatchLogPath();
  void WatchClock(platform::Micros utc);
  void QueueRender(const std::string& log, const std::string& picture);
  void PumpRenders();
  // The row the day's peak CSV gets for the tick.
  peaklog::PeakRow AppendPeak(platform::Micros utc, const TickReport& report);
  void TellTick(platform::Micros utc, const TickReport& report, const peaklog::PeakRow& row);
  // A write's outcome for one file: its first failure and its recovery are told once.
  bool Track(const std::string& path, const FileError& error);
  QString TitleAt(platform::Micros utc, const TickReport& report) const;

  CaptureConfig config_;
  Instrument& instrument_;
  FileSystem& files_;
  std::ostream& out_;
  std::ostream& err_;
  DayRenderer* renderDay_;
  std::string simulatedBoard_;
  platform::ServiceNotifier* notifier_ = nullptr;
  platform::Clock& clock_;

  bool started_ = false;
  bool shutDown_ = false;
  platform::Micros nextTick_ = 0;  // [µs] clock time of the next tick
  platform::Micros day_ = 0;       // [µs UTC] start of the day the files belong to
  platform::Micros nextGrab_ = 0;  // [µs UTC]
  bool portLost_ = false;
  platform::Micros nextPortTry_ = 0;  // [µs] clock time
  bool logWanted_ = false;            // the raw log should be open
  int lastSegment_ = 0;               // the day\'s raw logs started so far
  platform::Micros nextLogTry_ = 0;   // [µs] clock time
  std::string logPath_;               // the raw log being written
  std::optional<FileIdentity> logIdentity_;
  platform::Micros lastUtc_ = -1;     // [µs UTC] of the last tick, -1 before the first
  platform::Micros lastReopen_ = -1;  // [µs] clock time of the last reopen
  bool reopenPending_ = false;
  struct PendingRender {
    std::string log, picture;
  };
  std::deque<PendingRender> renders_;
  bool rendering_ = false;
  TickReport last_{};
  bool haveTick_ = false;
  peaklog::PeakHistory history_;
  std::map<std::string, bool> failing_;  // path -> its last write failed
  std::vector<StationObserver*> observers_;
};

}  // namespace station
