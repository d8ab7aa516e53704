#include "station.h"

#include <QBuffer>
#include <QDateTime>
#include <QImageWriter>
#include <QPainter>
#include <algorithm>
#include <cstdio>

#include "dopplergram.h"
#include "output_layout.h"
#include "peak_row.h"
#include "picture_font.h"
#include "title_strip.h"

namespace station {
namespace {

constexpr char kPrefix[] = "quenmark capture: ";
// The files whose failures are told once each; grabs share one, since each has its own name.
constexpr char kLogKey[] = "raw log";
constexpr char kPeaksKey[] = "peak CSV";
constexpr char kGrabKey[] = "grab";
constexpr char kDayKey[] = "day folder";
constexpr char kDayPictureKey[] = "day picture";

std::string PngBytes(const QImage& image) {
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  QImageWriter writer(&buffer, "png");
  writer.write(image);
  return bytes.toStdString();
}

std::string Fixed(double value, int decimals) {
  char text[48];
  std::snprintf(text, sizeof text, "%.*f", decimals, value);
  return text;
}

}  // namespace

Station::Station(CaptureConfig config, Instrument& instrument, FileSystem& files, std::ostream& out,
                 std::ostream& err, DayRenderer renderDay)
    : config_(std::move(config)),
      instrument_(instrument),
      files_(files),
      out_(out),
      err_(err),
      renderDay_(std::move(renderDay)),
      clock_(instrument.Clock()) {}

bool Station::Start() {
  if (started_) return true;
  if (const FileError error = files_.MakeDirectory(config_.output)) {
    err_ << kPrefix << *error << "\n" << std::flush;
    return false;
  }
  started_ = true;
  if (!instrument_.Start()) {
    portLost_ = true;
    nextPortTry_ = clock_.Now() + kPortRetry;
    err_ << kPrefix << "the port " << config_.port << " did not open; trying again every "
         << kPortRetry / platform::kMicrosPerSecond << " s\n"
         << std::flush;
  }
  const platform::Micros utc = clock_.Utc();
  StartDay(utc);
  nextGrab_ = NextGrabTime(utc, config_.grabMinutes);
  nextTick_ = clock_.Now() + kTickPeriod;
  return true;
}

void Station::Run(StationSignals& flags) {
  while (!flags.stop) Step(flags);
  Shutdown();
}

void Station::RunUntil(platform::Micros until, StationSignals& flags) {
  while (clock_.Now() < until && !flags.stop) Step(flags);
}

void Station::StepFor(StationSignals& flags, platform::Micros maxWait) {
  if (flags.reopen.exchange(false)) ReopenFiles();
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
  if (portLost_) until = std::min(until, nextPortTry_);
  if (logWanted_ && !instrument_.Logging()) until = std::min(until, nextLogTry_);
  instrument_.WaitForEvent(std::clamp<platform::Micros>(until - clock_.Now(), 0, maxWait));
}

void Station::DoTick() {
  // The instrument ticks on (it may watch its port there); without a port there are no new
  // samples, nothing is kept, and so the gap shows.
  const std::optional<TickReport> report = instrument_.Tick();
  if (!report || portLost_) return;
  const platform::Micros utc = clock_.Utc();
  if (UtcDayStart(utc) != day_) {
    EndDay();
    StartDay(utc);
  }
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

void Station::StartDay(platform::Micros utc) {
  day_ = UtcDayStart(utc);
  Track(kDayKey, files_.MakeDirectory(DayFolder(config_.output, day_)));
  logWanted_ = true;
  lastSegment_ = 0;
  StartLog();
}

void Station::StartLog() {
  files_.MakeDirectory(DayFolder(config_.output, day_));  // may have been taken away
  int segment = 1;
  for (;; ++segment) {
    const auto size = files_.FileSize(DayLogPath(config_.output, day_, segment));
    if (!size || *size == 0) break;
  }
  lastSegment_ = std::max(lastSegment_, segment);
  if (!Track(kLogKey, instrument_.StartLog(DayLogPath(config_.output, day_, segment))))
    nextLogTry_ = clock_.Now() + kLogRetry;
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
    const std::string picture = DayPicturePath(config_.output, day_, segment);
    if (Track(kDayPictureKey, renderDay_(log, picture))) closed.pictures.push_back(picture);
  }
  for (StationObserver* o : observers_) o->DayClosed(closed);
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
      peaklog::MakePeakRow(utc, report.centreFreq, report.sampleRate, report.peak, report.valid);
  history_.Add(row);
  if (!row.Valid) return row;
  const std::string path = DayPeaksPath(config_.output, utc);
  const auto size = files_.FileSize(path);
  const std::string header = size && *size > 0 ? "" : peaklog::kPeakLogHeader;
  const std::string text = header + peaklog::PeakLine(row);
  FileError error = files_.Append(path, text);
  // The output directory may have been taken away: make it again and try once more.
  if (error && !files_.MakeDirectory(DayFolder(config_.output, day_))) {
    const auto now = files_.FileSize(path);
    error = files_.Append(path, (now && *now > 0 ? "" : peaklog::kPeakLogHeader) +
                                    peaklog::PeakLine(row));
  }
  Track(kPeaksKey, error);
  return row;
}

void Station::Grab(platform::Micros at) {
  const std::string png = PngBytes(GrabPicture(at));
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
      Track(kGrabKey, files_.Replace(path, png))) {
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
  out_ << peaklog::UtcText(at) << " " << (written.empty() ? "nothing written" : written)
       << "  peak " << Fixed(last_.peak.PeakFreq, 3) << " Hz " << Fixed(last_.peak.PeakLevel, 1)
       << " dB  SNR " << Fixed(last_.peak.Snr, 1) << " dB\n"
       << std::flush;
}

QImage Station::GrabPicture(platform::Micros utc) const {
  const analysis::Dopplergram& doppler = instrument_.Dopplergram();
  const int width = config_.grabColumns;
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
  QString comment = config_.timeZone == TimeZone::Utc ? QStringLiteral("UTC") : QString();
  if (!config_.titleNote.empty())
    comment += (comment.isEmpty() ? "" : " ") + QString::fromStdString(config_.titleNote);
  return analysis::TitleLine(when, QString::number(centre, 'f', 2), rate, comment);
}

void Station::WatchPort() {
  if (!portLost_ && instrument_.TakePortLost()) {
    portLost_ = true;
    nextPortTry_ = clock_.Now() + kPortRetry;
    err_ << kPrefix << "the port " << config_.port << " went away; trying again every "
         << kPortRetry / platform::kMicrosPerSecond << " s\n"
         << std::flush;
  }
  if (!portLost_ || clock_.Now() < nextPortTry_) return;
  if (!instrument_.Reopen()) {
    nextPortTry_ = clock_.Now() + kPortRetry;
    return;
  }
  portLost_ = false;
  err_ << kPrefix << "the port " << config_.port << " is back"
       << (config_.boot ? ": board booted and tuned" : ": board tuned") << "; capture goes on\n"
       << std::flush;
}

void Station::WatchLog() {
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
    if (!failing)
      err_ << kPrefix << *error << "; capture goes on and tries the " << key << " again\n"
           << std::flush;
    failing = true;
    return false;
  }
  if (failing) err_ << kPrefix << "the " << key << " is written again\n" << std::flush;
  failing = false;
  return true;
}

void Station::ReopenFiles() {
  if (instrument_.Logging()) Track(kLogKey, instrument_.StopLog());
  if (logWanted_) StartLog();
  out_ << peaklog::UtcText(clock_.Utc()) << " files reopened\n" << std::flush;
}

void Station::Shutdown() {
  if (shutDown_ || !started_) return;
  shutDown_ = true;
  if (instrument_.Logging()) Track(kLogKey, instrument_.StopLog());
  logWanted_ = false;
  instrument_.Shutdown();
  out_ << peaklog::UtcText(clock_.Utc()) << " stopped\n" << std::flush;
}

}  // namespace station
