#include "station.h"

#include <QBuffer>
#include <QDateTime>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <cstdio>
#include <sstream>
#include <string_view>
#include <utility>

#include "dopplergram.h"
#include "output_layout.h"
#include "peak_row.h"
#include "picture_font.h"
#include "printable_text.h"
#include "title_strip.h"

namespace station {
namespace {

constexpr char kPrefix[] = "quenmark capture: ";
// The files whose failures are told once each; grabs share one, since each has its own name.
constexpr char kLogKey[] = "raw log";
constexpr char kPeaksKey[] = "peak CSV";
constexpr char kGrabKey[] = "grab";
constexpr char kDayKey[] = "day folder";

std::string PngBytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  writer.write(image);
  return bytes.toStdString();
}

// NAME.log -> NAME.sidecar, the raw log's sidecar beside it.
std::string SidecarOf(const std::string& log) {
  return log.substr(0, log.size() - std::string_view(".log").size()) + ".sidecar";
}

// One line on the error stream, "quenmark capture: ..." with what it shows from outside (paths,
// the port's name, the system's error texts) escaped: a newline in a name cannot make a
// second line, an escape sequence cannot reach the terminal.
class Message {
 public:
  explicit Message(std::ostream& to) : to_(to) {}
  ~Message() { to_ << kPrefix << texts::PrintableText(text_.str()) << "\n" << std::flush; }
  Message(const Message&) = delete;
  Message& operator=(const Message&) = delete;
  template <typename T>
  Message& operator<<(const T& value) {
    text_ << value;
    return *this;
  }

 private:
  std::ostream& to_;
  std::ostringstream text_;
};

std::string Fixed(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

Station::Station(CaptureConfig config, Instrument& instrument, FileSystem& files, std::ostream& out,
                 std::ostream& err, DayRenderer* renderDay)
    : config_(std::move(config)),
      instrument_(instrument),
      files_(files),
      out_(out),
      err_(err),
      renderDay_(renderDay),
      clock_(instrument.Clock()) {}

bool Station::Start() {
  if (started_) return true;
  // Another user who can write into the output directory could plant links and FIFOs
  // under the names written there: such a directory is refused before anything is written.
  FileError error = files_.MakeDirectory(config_.output);
  if (!error) error = files_.CheckOwnDirectory(config_.output);
  if (error) {
    Message(err_) << *error << "; refused as the output directory";
    return false;
  }
  started_ = true;
  if (!simulatedBoard_.empty())
    Message(err_) << "the port " << config_.port << " is the simulated board"
                  << (simulatedBoard_ == config_.port ? "" : " (" + simulatedBoard_ + ")")
                  << ", not a receiver: what is recorded is made up";
  if (!instrument_.Start()) {
    portLost_ = true;
    nextPortTry_ = clock_.Now() + kPortRetry;
    Message(err_) << "the port " << config_.port << " did not open; trying again every "
                  << kPortRetry / platform::kMicrosPerSecond << " s";
  }
  const platform::Micros utc = clock_.Utc();
  StartDay(utc);
  nextGrab_ = NextGrabTime(utc, config_.grabMinutes);
  nextTick_ = clock_.Now() + kTickPeriod;
  if (notifier_) notifier_->Ready();
  return true;
}

// Needs a successful Start first. Unlike RunUntil, it ends with Shutdown.
void Station::Run(StationSignals& flags) {
  while (!flags.stop) Step(flags);
  Shutdown();
}

void Station::RunUntil(platform::Micros until, StationSignals& flags) {
  while (clock_.Now() < until && !flags.stop) Step(flags);
}

void Station::StepFor(StationSignals& flags, platform::Micros maxWait) {
  if (notifier_) notifier_->Alive();
  if (flags.reopen.exchange(false)) reopenPending_ = true;
  // A storm of SIGHUPs makes one reopen a tick, not one segment each.
  if (reopenPending_ && (lastReopen_ < 0 || clock_.Now() - lastReopen_ >= kTickPeriod))
    ReopenFiles();
  PumpRenders();
  const platform::Micros now = clock_.Now();
  if (now >= nextTick_) {
    DoTick();
    nextTick_ += kTickPeriod;
    // Behind by more than a tick (a long boot, a slow disk): the ticks missed are left out.
    if (nextTick_ <= clock_.Now()) nextTick_ = clock_.Now() + kTickPeriod;
  }
  WatchPort();
  WatchLog();
  platform::Micros until = nextTick_;
  if (reopenPending_) until = std::min(until, lastReopen_ + kTickPeriod);
  if (portLost_) until = std::min(until, nextPortTry_);
  if (logWanted_ && !instrument_.Logging()) until = std::min(until, nextLogTry_);
  instrument_.WaitForEvent(std::clamp<platform::Micros>(until - clock_.Now(), 0, maxWait));
}

void Station::DoTick() {
  // The instrument ticks on (it may watch its port there); without a port there are no new
  // samples, nothing is kept, and so the gap shows.
  const std::optional<TickReport> report = instrument_.Tick();
  if (!report || portLost_) return;
  // The tick's own reading of the calendar, which the raw log's sidecar holds too: a render
  // of the log gives the same times as the rows written here.
  const platform::Micros utc = report->utc;
  WatchClock(utc);
  if (UtcDayStart(utc) != day_) {
    EndDay();
    StartDay(utc);
  }
  WatchLogPath();
  last_ = *report;
  haveTick_ = true;
  const peaklog::PeakRow row = AppendPeak(utc, *report);
  TellTick(utc, *report, row);
  if (utc >= nextGrab_) {
    // A late tick (after a gap) grabs once, under the latest mark it has passed.
    const platform::Micros period = config_.grabMinutes * kMicrosPerMinute;
    Grab(NextGrabTime(utc, config_.grabMinutes) - period);
    nextGrab_ = NextGrabTime(utc, config_.grabMinutes);
  }
}

void Station::WatchClock(platform::Micros utc) {
  const platform::Micros last = std::exchange(lastUtc_, utc);
  if (last < 0 || utc >= last) return;
  // Stepped back (a wrong clock set right, NTP's first fix): the next grab is reckoned from
  // now, or none would come until the clock caught up again.
  nextGrab_ = NextGrabTime(utc, config_.grabMinutes);
  Message(err_) << "the clock went back " << Fixed((last - utc) / 1e6, 3) << " s, from "
                << peaklog::UtcText(last) << " to " << peaklog::UtcText(utc)
                << "; the next grab is at " << peaklog::UtcText(nextGrab_)
                << ", and the peak CSV's times go back with it";
}

void Station::WatchLogPath() {
  if (!instrument_.Logging() || logPath_.empty()) return;
  const std::optional<FileIdentity> now = files_.Identity(logPath_);
  if (now && now == logIdentity_) {
    // A write has gone through since a failure: only then is the log written again.
    if (failing_[kLogKey] && files_.FileSize(logPath_).value_or(0) > 0)
      Track(kLogKey, std::nullopt);
    return;
  }
  const std::string gone = logPath_;
  Track(kLogKey, instrument_.StopLog());
  StartLog();
  Message(err_) << "the raw log " << gone << " was removed or moved while open; "
                << (instrument_.Logging() ? "the day goes on in " + logPath_
                                          : std::string("no log now"));
}

FileError Station::MakeDayFolder() {
  // The output directory may have been taken away as a whole: it is made again (ours, so
  // nobody else's); the day folder must then be a real directory of ours, not a link.
  if (FileError error = files_.MakeDirectory(config_.output)) return error;
  return files_.MakeSubdirectory(DayFolder(config_.output, day_));
}

void Station::StartDay(platform::Micros utc) {
  day_ = UtcDayStart(utc);
  Track(kDayKey, MakeDayFolder());
  logWanted_ = true;
  lastSegment_ = 0;
  StartLog();
}

void Station::StartLog() {
  logPath_.clear();
  logIdentity_.reset();
  // The day folder may have been taken away.
  if (FileError error = MakeDayFolder()) {
    Track(kLogKey, error);
    nextLogTry_ = clock_.Now() + kLogRetry;
    return;
  }
  // A segment is free when its log is there and empty, or when neither its log nor its
  // sidecar is there: a sidecar left by a log that logrotate moved away is never written
  // over either, and a FIFO or link at the log's name is passed over.
  int segment = 1;
  for (;; ++segment) {
    const std::string log = DayLogPath(config_.output, day_, segment);
    const auto size = files_.FileSize(log);
    if (size ? *size == 0 : !files_.Identity(log) && !files_.Identity(SidecarOf(log))) break;
  }
  lastSegment_ = std::max(lastSegment_, segment);
  const std::string path = DayLogPath(config_.output, day_, segment);
  if (FileError error = instrument_.StartLog(path)) {
    Track(kLogKey, error);
    nextLogTry_ = clock_.Now() + kLogRetry;
    return;
  }
  // Opening works on a full disk too: the log counts as written again only once a write
  // has gone through (WatchLogPath).
  logPath_ = path;
  logIdentity_ = files_.Identity(path);
}

void Station::EndDay() {
  if (instrument_.Logging()) Track(kLogKey, instrument_.StopLog());
  logWanted_ = false;
  ClosedDay closed;
  closed.day = day_;
  closed.folder = DayFolder(config_.output, day_);
  closed.peaks = DayPeaksPath(config_.output, day_);
  for (int segment = 1; segment <= lastSegment_; ++segment) {
    const std::string log = DayLogPath(config_.output, day_, segment);
    const auto size = files_.FileSize(log);
    if (!size || *size == 0) continue;
    closed.logs.push_back(log);
    if (!renderDay_) continue;
    // Queued, made one after another in the background; each appears when its render is done.
    const std::string picture = DayPicturePath(config_.output, day_, segment);
    QueueRender(log, picture);
    closed.pictures.push_back(picture);
  }
  for (StationObserver* o : observers_) o->DayClosed(closed);
  PumpRenders();
}

void Station::QueueRender(const std::string& log, const std::string& picture) {
  renders_.push_back({log, picture});
}

void Station::PumpRenders() {
  if (!renderDay_) return;
  const auto tell = [this](const std::string& picture, const std::string& error) {
    Message(err_) << "the day's picture " << picture << " was not made: " << error;
  };
  if (rendering_) {
    const std::optional<FileError> outcome = renderDay_->Finished();
    if (!outcome) return;
    rendering_ = false;
    if (*outcome) tell(renders_.front().picture, **outcome);
    renders_.pop_front();
  }
  // One render at a time: a day of many segments does not start as many processes at once.
  while (!rendering_ && !renders_.empty()) {
    const PendingRender& next = renders_.front();
    if (const FileError error = renderDay_->Start(next.log, next.picture)) {
      tell(next.picture, *error);
      renders_.pop_front();
    } else {
      rendering_ = true;
    }
  }
}

void Station::TellTick(platform::Micros utc, const TickReport& report,
                       const peaklog::PeakRow& row) {
  if (observers_.empty()) return;
  QImage column;
  const analysis::Dopplergram& doppler = instrument_.Dopplergram();
  if (report.columnDrawn && doppler.DopplerColumn() > 0)
    column = doppler.Picture().copy(doppler.DopplerColumn() - 1, 0, 1, doppler.Picture().height());
  const StationTick tick{utc, report, row, column.isNull() ? nullptr : &column};
  for (StationObserver* o : observers_) o->TickMeasured(tick);
}

peaklog::PeakRow Station::AppendPeak(platform::Micros utc, const TickReport& report) {
  const peaklog::PeakRow row =
      peaklog::MakePeakRow(utc, report.windowUtc, report.centreFreq, report.sampleRate, report.peak,
                           report.valid);
  history_.Add(row);
  if (!row.Valid) return row;
  const std::string path = DayPeaksPath(config_.output, utc);
  // The day folder is made again when it was taken away, and checked each time: a link put
  // in its place must not take the rows elsewhere.
  FileError error = MakeDayFolder();
  if (!error) {
    const auto size = files_.FileSize(path);
    const std::string header = size && *size > 0 ? "" : peaklog::kPeakLogHeader;
    error = files_.Append(path, header + peaklog::PeakLine(row));
  }
  Track(kPeaksKey, error);
  return row;
}

void Station::Grab(platform::Micros at) {
  const std::string png = PngBytes(GrabPicture(at));
  const FileError dayFolder = MakeDayFolder();
  std::string csv = peaklog::kPeakLogHeader;
  for (const peaklog::PeakRow& row : history_.Rows())
    if (row.Valid) csv += peaklog::PeakLine(row);

  std::string written;
  const auto note = [&written](const std::string& name) {
    written += (written.empty() ? "" : " ") + name;
  };
  GrabFiles grab;
  grab.at = at;
  if (const std::string path = GrabPath(config_.output, at);
      Track(kGrabKey, dayFolder ? dayFolder : files_.Replace(path, png))) {
    note(DayName(at) + "/" + GrabName(at));
    grab.grab = path;
  }
  if (const std::string path = RootPath(config_.output, kLatestPicture);
      Track(kLatestPicture, files_.Replace(path, png))) {
    note(kLatestPicture);
    grab.latestPicture = path;
  }
  if (const std::string path = RootPath(config_.output, kLatestPeaks);
      Track(kLatestPeaks, files_.Replace(path, csv))) {
    note(kLatestPeaks);
    grab.latestPeaks = path;
  }
  for (StationObserver* o : observers_) o->GrabWritten(grab);
  const std::string status =
      peaklog::UtcText(at) + " " + (written.empty() ? "nothing written" : written) + "  peak " +
      Fixed(last_.peak.PeakFreq, 3) + " Hz " + Fixed(last_.peak.PeakLevel, 1) + " dB  SNR " +
      Fixed(last_.peak.Snr, 1) + " dB" + (simulatedBoard_.empty() ? "" : "  (simulated board)");
  out_ << status << "\n" << std::flush;
  if (notifier_) notifier_->Status(status);
}

QImage Station::GrabPicture(platform::Micros utc) const {
  const analysis::Dopplergram& doppler = instrument_.Dopplergram();
  const int width = config_.grabColumns;
  // The last `width` filled columns are taken: with 300 filled and a width of 200, columns 100 to
  // 299. With only 50 filled, all of them are drawn from x = 150 and the left stays white.
  const int end = std::min<int>(doppler.DopplerColumn(), doppler.Picture().width());
  const int start = std::max(0, end - width);
  QImage picture(width, analysis::kImage1Height, QImage::Format_RGB32);
  picture.fill(Qt::white);
  {
    // The newest column at the right edge, as in the live picture once it scrolls.
    QPainter painter(&picture);
    painter.drawImage(QPoint(width - (end - start), 0), doppler.Picture(),
                      QRect(start, 0, end - start, analysis::kTitleStripTop));
  }
  // QRect takes both corners as inside the rectangle, hence the - 1 on width and height.
  const QRect strip(QPoint(0, analysis::kTitleStripTop),
                    QPoint(width - 1, analysis::kImage1Height - 1));
  analysis::DrawTitle(picture, strip, TitleAt(utc, last_), analysis::PictureFont());
  return picture;
}

QString Station::TitleAt(platform::Micros utc, const TickReport& report) const {
  QDateTime when = QDateTime::fromMSecsSinceEpoch(utc / 1000, Qt::UTC);
  if (config_.timeZone == TimeZone::Local) when = when.toLocalTime();
  const double centre = haveTick_ ? report.centreFreq : config_.centre;
  const double rate = haveTick_ ? report.sampleRate : 100.0 / (1 << config_.scanWidthCode);
  return analysis::TitleLine(when, QString::number(centre, 'f', 2), rate,
                             QString::fromStdString(TitleComment(config_)));
}

void Station::WatchPort() {
  if (!portLost_ && instrument_.TakePortLost()) {
    portLost_ = true;
    nextPortTry_ = clock_.Now() + kPortRetry;
    Message(err_) << "the port " << config_.port << " went away; trying again every "
                  << kPortRetry / platform::kMicrosPerSecond << " s";
  }
  if (!portLost_ || clock_.Now() < nextPortTry_) return;
  if (!instrument_.Reopen()) {
    nextPortTry_ = clock_.Now() + kPortRetry;
    return;
  }
  portLost_ = false;
  Message(err_) << "the port " << config_.port << " is back"
                << (config_.boot ? ": board booted and tuned" : ": board tuned")
                << "; capture goes on";
}

void Station::WatchLog() {
  // An error taken here puts off the restart by kLogRetry, so a full disk is not tried at every
  // step. StartLog sets the same delay when it fails itself.
  if (FileError error = instrument_.TakeLogError()) {
    Track(kLogKey, error);
    nextLogTry_ = clock_.Now() + kLogRetry;
  }
  if (!logWanted_ || instrument_.Logging() || clock_.Now() < nextLogTry_) return;
  StartLog();
}

bool Station::Track(const std::string& key, const FileError& error) {
  bool& failing = failing_[key];
  if (error) {
    if (!failing) Message(err_) << *error << "; capture goes on and tries the " << key << " again";
    failing = true;
    return false;
  }
  if (failing) Message(err_) << "the " << key << " is written again";
  failing = false;
  return true;
}

void Station::ReopenFiles() {
  reopenPending_ = false;
  lastReopen_ = clock_.Now();
  if (notifier_) notifier_->Reloading();
  struct Reloaded {
    platform::ServiceNotifier* notifier;
    ~Reloaded() {
      if (notifier) notifier->Ready();
    }
  } reloaded{notifier_};
  if (instrument_.Logging()) Track(kLogKey, instrument_.StopLog());
  if (!logWanted_) return;
  StartLog();
  // Told only when it worked; a failure has said so itself.
  if (instrument_.Logging())
    out_ << peaklog::UtcText(clock_.Utc()) << " files reopened\n" << std::flush;
}

void Station::Shutdown() {
  if (shutDown_ || !started_) return;
  shutDown_ = true;
  if (notifier_) notifier_->Stopping();
  if (instrument_.Logging()) Track(kLogKey, instrument_.StopLog());
  logWanted_ = false;
  instrument_.Shutdown();
  out_ << peaklog::UtcText(clock_.Utc()) << " stopped\n" << std::flush;
}

}  // namespace station
