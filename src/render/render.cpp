/*
 * Turns one recording into picture files and, if asked, a peak CSV. Render checks the names and
 * the output directory first, then opens the input as a word source while filling a Timeline with
 * start, offset, tunings and ticks from the sidecar, the command line or assumptions.
 * RenderColumns draws on both to feed the picture and CSV writers, and the last picture and the
 * CSV are completed after it returns. Digital RF input leaves this path after the first checks.
 * Assumptions made on the way go through Warnings to the report and the listener.
 */
#include "render.h"

#include <sys/stat.h>

#include <QDateTime>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <utility>

#include "column_renderer.h"
#include "iso_time.h"
#include "log_sidecar.h"
#include "log_words.h"
#include "number_text.h"
#include "peak_csv.h"
#include "picture_files.h"
#include "recorded_words.h"
#include "regular_file.h"
#include "wav_words.h"

namespace cli {
namespace {

using platform::kMicrosPerSecond;
using platform::Micros;

constexpr double kDefaultCentre = 1000.0;  // [Hz] the live program's start-up tuning
constexpr Micros kMicrosPerBaseSample = 10'000;  // [µs] one sample at 100 per second
// [bytes] a year of ticks is about 600 MB of sidecar; more is no sidecar of ours.
constexpr std::size_t kMaxSidecarBytes = std::size_t{1} << 30;

// The device and inode of an existing file.
std::optional<std::pair<dev_t, ino_t>> IdentityOf(const std::string& path) {
  struct stat st {};
  // stat follows symbolic links, so a link and its target give the same pair, as do two hard links
  // to one file.
  if (::stat(path.c_str(), &st) != 0) return std::nullopt;
  return std::make_pair(st.st_dev, st.st_ino);
}

// No output may be an input: the picture or the peak CSV written over the recording or its
// sidecar would lose what they were made from.
void CheckOutputsAreNotInputs(const RenderJob& job, bool wav) {
  std::vector<std::pair<std::string, std::string>> inputs = {{"the recording", job.Input}};
  if (!wav) inputs.push_back({"its sidecar", dsplink::SidecarPath(job.Input)});
  std::vector<std::pair<std::string, std::string>> outputs = {{"-o", job.Output}};
  if (!job.PeaksCsv.empty()) outputs.push_back({"--peaks", job.PeaksCsv});
  const auto same = [](const std::string& a, const std::string& b) {
    const auto ia = IdentityOf(a), ib = IdentityOf(b);
    // Two existing files are compared by identity, whatever their names. If either is still to be
    // created there is no inode to compare, so the resolved paths decide: out/../a.png and a.png
    // match when out is a plain directory. A path that cannot be resolved counts as different.
    if (ia && ib) return *ia == *ib;
    std::error_code ec1, ec2;
    const auto ca = std::filesystem::weakly_canonical(a, ec1);
    const auto cb = std::filesystem::weakly_canonical(b, ec2);
    return !ec1 && !ec2 && ca == cb;
  };
  for (const auto& [option, output] : outputs)
    for (const auto& [what, input] : inputs)
      if (same(output, input))
        throw RenderError(option + " " + output + " is " + what + " " + job.Input +
                          ": no output may be an input");
  // Two outputs are listed only when a peak CSV is asked for; on one name, the later written would
  // replace the other.
  if (outputs.size() == 2 && same(job.Output, job.PeaksCsv))
    throw RenderError("-o and --peaks name the same file " + job.Output);
}

// Only s is lowered, so tail must be given in lower case: "A.WAV" ends with ".wav", but nothing
// ends with ".WAV".
bool EndsWithNoCase(const std::string& s, const std::string& tail) {
  if (s.size() < tail.size()) return false;
  for (std::size_t i = 0; i < tail.size(); ++i)
    if (std::tolower(static_cast<unsigned char>(s[s.size() - tail.size() + i])) != tail[i]) return false;
  return true;
}

// Keeps each warning in the report and passes it on at once when there is a listener, which may be
// null. It holds the report by reference and must not outlive it.
class Warnings {
 public:
  Warnings(RenderReport& report, RenderListener* listener) : report_(report), listener_(listener) {}
  void operator()(const std::string& text) {
    report_.Warnings.push_back(text);
    if (listener_) listener_->Warning(text);
  }

 private:
  RenderReport& report_;
  RenderListener* listener_;
};

// The file's modification time [µs since 1970].
Micros ModificationTime(const std::string& path) {
  struct stat st {};
  // A file that cannot be examined gives 0, the epoch, and no error.
  if (::stat(path.c_str(), &st) != 0) return 0;
  return static_cast<Micros>(st.st_mtim.tv_sec) * kMicrosPerSecond + st.st_mtim.tv_nsec / 1000;
}

// The local zone's offset from UTC at a moment [min].
int LocalOffsetMinutes(Micros utc) {
  // Asked for the moment itself, not for now, so a summer recording rendered in winter still gets
  // the summer offset.
  return QDateTime::fromMSecsSinceEpoch(utc / 1000).offsetFromUtc() / 60;
}

std::string TimeText(Micros utc, int offsetMinutes) {
  // Leaves out the seven characters after the seconds, the fraction, and keeps the offset that
  // follows them.
  return dsplink::FormatIsoTime(utc, offsetMinutes).substr(0, 19) +
         dsplink::FormatIsoTime(utc, offsetMinutes).substr(26);
}

// Start, offset and one tuning from the command line, or assumed with a warning.
void FillAssumed(const RecordingOverrides& given, Micros duration, const std::string& input,
                 const char* startRule, Timeline& timeline, Warnings& warn) {
  dsplink::LogTuning tuning;
  tuning.CentreFreq = given.CentreFreq.value_or(kDefaultCentre);
  tuning.ScanWidthCode = given.ScanWidthCode.value_or(0);
  tuning.InputGain = given.InputGain.value_or(0);
  if (!given.CentreFreq)
    warn("no centre frequency given: " + texts::GeneralForm(tuning.CentreFreq) + " Hz assumed (--centre)");
  if (!given.ScanWidthCode) warn("no scan width given: 80 Hz assumed (--span)");
  timeline.Tunings = {{0, tuning}};
  if (given.StartUtc) {
    timeline.StartUtc = *given.StartUtc;
    timeline.OffsetMinutes = given.OffsetMinutes.value_or(0);
  } else {
    // The modification time is taken as the end of the recording: a file last written at 13:00
    // that lasts 600 s is assumed to start at 12:50.
    timeline.StartUtc = ModificationTime(input) - duration;
    timeline.OffsetMinutes = LocalOffsetMinutes(timeline.StartUtc);
    warn(std::string("no start time given: ") + TimeText(timeline.StartUtc, timeline.OffsetMinutes) +
         " assumed, " + startRule + " (--start)");
  }
}

// The log's sidecar beside it, checked against the log.
void ReadLogSidecar(const std::string& path, std::uint64_t words, const RecordingOverrides& given,
                    Timeline& timeline, Warnings& warn) {
  // Only a regular file, opened without blocking: a FIFO at the name must not hold the render.
  std::string error, text;
  const platform::FileDescriptor fd = platform::OpenRegularForReading(path, error);
  if (!fd.valid()) throw RenderError("cannot read " + error);
  if (!platform::ReadWholeFile(fd.get(), kMaxSidecarBytes, text, error))
    throw RenderError("cannot read " + path + ": " + error);
  std::istringstream in(text);
  dsplink::Sidecar s;
  try {
    s = dsplink::ReadSidecar(in);
  } catch (const std::runtime_error& e) {
    throw RenderError(path + " does not parse: " + e.what());
  }
  // The sidecar's tuning is not overridden: a second one from the command line is refused. The
  // start time, by contrast, may be replaced below.
  if (given.CentreFreq || given.ScanWidthCode)
    throw RenderError("--centre and --span are for a log without a sidecar; " + path +
                      " holds the tuning");
  if (s.Unterminated) warn(path + " ends in a line cut short: left out");
  if (s.Tunings.empty())
    throw RenderError(path + " does not fit the log: it tells of no word, the log holds " +
                      std::to_string(words));
  // A leading Q belongs to a sample begun before the recording and is not counted: 1,001 words
  // with it make 500 whole samples.
  const std::uint64_t skipped = s.FirstWordIsQ ? 1 : 0;
  const std::uint64_t samples = words > skipped ? (words - skipped) / 2 : 0;
  // Only the last tuning is compared, which covers the earlier ones as long as they are in
  // ascending order. One that starts exactly at the end of the log passes, since no sample need
  // follow a change of tuning.
  if (s.Tunings.back().Sample > samples)
    throw RenderError(path + " does not fit the log: a tuning from sample " +
                      std::to_string(s.Tunings.back().Sample) + ", the log holds " +
                      std::to_string(samples));
  if (!s.Ticks.empty() && s.Ticks.back().Words > words)
    throw RenderError(path + " does not fit the log: a tick at word " +
                      std::to_string(s.Ticks.back().Words) + ", the log holds " +
                      std::to_string(words));
  timeline.StartUtc = s.StartUtc;
  timeline.OffsetMinutes = s.OffsetMinutes;
  // A start given without an offset is labelled as UTC, not with the sidecar's offset. The ticks
  // must be shifted while s still holds both them and the recorded start, so before the moves
  // below.
  if (given.StartUtc) {
    timeline.StartUtc = *given.StartUtc;
    timeline.OffsetMinutes = given.OffsetMinutes.value_or(0);
    // The ticks' calendar times move with the start they were recorded after.
    for (dsplink::SidecarTick& tick : s.Ticks) tick.Utc += *given.StartUtc - s.StartUtc;
  }
  timeline.FirstWordIsQ = s.FirstWordIsQ;
  timeline.Tunings = std::move(s.Tunings);
  timeline.Ticks = std::move(s.Ticks);
}

std::unique_ptr<WordSource> OpenLog(const RenderJob& job, Timeline& timeline, Warnings& warn) {
  auto log = std::make_unique<LogWords>(job.Input);
  if (log->TotalWords() == 0 && log->PartWordBytes() == 0) throw RenderError(job.Input + " is empty");
  if (log->TotalWords() == 0) throw RenderError(job.Input + " holds no whole word");
  if (log->PartWordBytes() != 0)
    warn(job.Input + " ends in a part word (" + std::to_string(log->PartWordBytes()) +
         " bytes): left out");
  if (job.Recording.InputGain || job.Recording.Channel)
    throw RenderError("--input-gain and --channel are for a WAV file");
  const std::string sidecar = dsplink::SidecarPath(job.Input);
  if (QFileInfo::exists(QString::fromStdString(sidecar))) {
    ReadLogSidecar(sidecar, log->TotalWords(), job.Recording, timeline, warn);
  } else {
    const int code = job.Recording.ScanWidthCode.value_or(0);
    // Two words make a sample, and each code doubles its length: 60,000 words at code 1 are 30,000
    // samples of 20 ms, 600 s.
    const Micros duration =
        static_cast<Micros>(log->TotalWords() / 2) * (kMicrosPerBaseSample << code);
    warn("no sidecar " + sidecar + ": the log's time and tuning come from the command line");
    FillAssumed(job.Recording, duration, job.Input, "the log's modification time less its length",
                timeline, warn);
  }
  return log;
}

std::unique_ptr<WordSource> OpenWav(const RenderJob& job, Timeline& timeline, Warnings& warn) {
  dsplink::LogTuning tuning;
  tuning.CentreFreq = job.Recording.CentreFreq.value_or(kDefaultCentre);
  tuning.ScanWidthCode = job.Recording.ScanWidthCode.value_or(0);
  tuning.InputGain = job.Recording.InputGain.value_or(0);
  // The reader needs the tuning to open, and FillAssumed needs the reader's duration to place the
  // start, hence this order.
  auto wav = std::make_unique<WavWords>(job.Input, job.Recording.Channel.value_or(1), tuning);
  FillAssumed(job.Recording, wav->Duration(), job.Input,
              "the file's modification time less its length", timeline, warn);
  // FillAssumed has put in a tuning of its own; this replaces it with the one the reader was
  // opened with.
  timeline.Tunings.front().Tuning = tuning;
  return wav;
}

// A directory that cannot take the output is found before the work, not after it.
void CheckWritable(const std::string& output) {
  const QFileInfo info(QString::fromStdString(output));
  // The probe goes into the output's own directory under a unique name, so an existing picture is
  // not touched. QTemporaryFile removes it when the function returns.
  QTemporaryFile probe(info.absolutePath() + QStringLiteral("/.quenmark-XXXXXX"));
  if (!probe.open())
    throw RenderError("cannot write in " + info.absolutePath().toStdString() + ": " +
                      probe.errorString().toStdString());
}

}  // namespace

RenderReport Render(const RenderJob& job, RenderListener* listener) {
  RenderReport report;
  Warnings warn(report, listener);
  // Called for its exception alone: an unusable extension ends the run before any file is opened.
  FormatOf(job.Output);
  const bool wav = EndsWithNoCase(job.Input, ".wav");
  CheckOutputsAreNotInputs(job, wav);
  CheckWritable(job.Output);
  if (IsDigitalRfInput(job.Input)) {
    RenderJob one = job;
    // An interval of 0 means none was chosen. Here it becomes one tick per column; the other
    // inputs derive it from the scan width below.
    if (one.Picture.SampleInterval == 0) one.Picture.SampleInterval = 1;
    return RenderDigitalRf(one, listener);
  }
  if (!job.Subchannel.empty() || job.AllChannels)
    throw RenderError("--subchannel and --channels are for a Digital RF channel");
  Timeline timeline;
  std::unique_ptr<WordSource> words =
      wav ? OpenWav(job, timeline, warn) : OpenLog(job, timeline, warn);

  PictureSettings picture = job.Picture;
  // With nominal ticks, this gives a column about 250 new words at any width: code 2 brings 62.5
  // words per tick, and 4 ticks make a column.
  if (picture.SampleInterval == 0)
    picture.SampleInterval =
        static_cast<std::uint16_t>(1u << timeline.Tunings.front().Tuning.ScanWidthCode);

  // A picture its file cannot hold is refused before the work: words per tick at the first
  // tuning's rate (250 at code 0), or the ticks the sidecar lists.
  const std::uint64_t wordsPerTick = 250 >> timeline.Tunings.front().Tuning.ScanWidthCode;
  // A day at code 0 is 17,280,000 words, so 69,120 ticks and, at interval 1, an estimate of 69,121
  // columns; the extra one allows for rounding down. From code 8 on the shift leaves 0 words per
  // tick, and the max keeps the division valid.
  const std::uint64_t ticks = !timeline.Ticks.empty()
                                  ? timeline.Ticks.size()
                                  : words->TotalWords() / std::max<std::uint64_t>(wordsPerTick, 1);
  CheckPictureFits(ticks / picture.SampleInterval + 1, job.Output, picture);
  PictureFiles pictures(job.Output, picture, timeline.OffsetMinutes);
  std::unique_ptr<PeakCsv> peaks;
  if (!job.PeaksCsv.empty()) peaks = std::make_unique<PeakCsv>(job.PeaksCsv);
  const RenderCounts counts =
      RenderColumns(timeline, *words, picture, pictures, peaks.get(), listener);
  // Checked before Finish, so a recording too short for a column ends in an error and not in a
  // picture without columns.
  if (counts.Columns == 0)
    throw RenderError(job.Input + " is too short for one column: " +
                      std::to_string(counts.Ticks) + " ticks of " +
                      std::to_string(picture.SampleInterval) + " needed");
  // The pictures are finished before the CSV is committed: if the last one cannot be written, the
  // exception leaves the CSV uncommitted.
  report.Outputs = pictures.Finish();
  if (peaks) {
    peaks->Commit();
    report.Outputs.push_back(job.PeaksCsv);
  }
  report.Ticks = counts.Ticks;
  report.Columns = counts.Columns;
  if (listener) listener->Progress(1.0);
  return report;
}

}  // namespace cli
