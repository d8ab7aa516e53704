/*
 * Writes and reads the line-based text file that accompanies a raw log and ties its word counts to
 * times and tuning. On the writing side Create puts down the first two lines; Start adds the start
 * time, the first word's kind and the first tuning once words have been logged; after that Observe
 * records tuning changes and Tick records times. ReadSidecar takes the lines back in that order,
 * with a stage number that decides which record may come next. Writing failures are held in error_
 * until Close, reading failures are thrown as runtime_error.
 */
#include "log_sidecar.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstring>
#include <sstream>
#include <stdexcept>
#include <utility>

#include "iso_time.h"
#include "regular_file.h"

namespace dsplink {
namespace {

using platform::kMicrosPerDay;
using platform::kMicrosPerSecond;
using platform::Micros;

constexpr char kLogExtension[] = ".log";
constexpr char kSidecarExtension[] = ".sidecar";
constexpr Micros kMicrosPerMinute = 60 * kMicrosPerSecond;
constexpr int kMaxScanWidthCode = 5;
constexpr int kMaxInputGain = 15;

// Without a precision, to_chars gives the shortest text that reads back as the same double,
// whatever the locale.
std::string Number(double v) {
  char text[32];
  const auto result = std::to_chars(text, text + sizeof text, v);
  return std::string(text, result.ptr);
}

std::string TuningLine(std::uint64_t sample, const LogTuning& t) {
  return "tuning " + std::to_string(sample) + ' ' + Number(t.CentreFreq) + ' ' +
         std::to_string(t.ScanWidthCode) + ' ' + std::to_string(t.InputGain);
}

// Splits at each single blank, so two blanks in a row give an empty field and an empty line gives
// one empty field. The result is therefore never empty, and ReadRecord may use f[0] unchecked.
std::vector<std::string_view> Fields(std::string_view line) {
  std::vector<std::string_view> fields;
  std::size_t pos = 0;
  while (pos <= line.size()) {
    const std::size_t blank = line.find(' ', pos);
    const std::size_t end = blank == std::string_view::npos ? line.size() : blank;
    fields.push_back(line.substr(pos, end - pos));
    pos = end + 1;
  }
  return fields;
}

template <typename T>
T Integer(std::string_view text, const char* what) {
  T value{};
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars stops at the first character it cannot use, so the end is compared too: "12x" is
  // refused, not read as 12.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || text.empty())
    throw std::runtime_error(std::string("bad ") + what + " \"" + std::string(text) + "\"");
  return value;
}

double Real(std::string_view text, const char* what) {
  double value = 0.0;
  const auto result = std::from_chars(text.data(), text.data() + text.size(), value);
  // from_chars also accepts "inf" and "nan", which the finiteness test turns away.
  if (result.ec != std::errc() || result.ptr != text.data() + text.size() || !std::isfinite(value))
    throw std::runtime_error(std::string("bad ") + what + " \"" + std::string(text) + "\"");
  return value;
}

void Expect(bool ok, const std::string& what) {
  if (!ok) throw std::runtime_error(what);
}

// One record into the sidecar being read; `state` counts what came before.
void ReadRecord(const std::vector<std::string_view>& f, Sidecar& s, int& stage) {
  // Each branch checks the stage before it changes the sidecar's fields, so a record that is
  // repeated or out of order throws. Tuning and tick records may alternate freely once stage 5 is
  // reached.
  const std::string_view kind = f[0];
  if (kind == "program") {
    Expect(f.size() >= 2 && stage == 1, "\"program\" must follow the first line");
    std::string program;
    // Appended in steps: GCC 12 at -O3 warns falsely (-Wrestrict) at "text" + std::string.
    for (std::size_t i = 1; i < f.size(); ++i) {
      if (i > 1) program += ' ';
      program += f[i];
    }
    // Joining the fields with one blank restores the text exactly, doubled blanks included, since
    // those came out as empty fields.
    s.Program = program;
    stage = 2;
  } else if (kind == "start") {
    Expect(f.size() == 2 && stage == 2, "\"start TIME\" must follow \"program\"");
    const auto t = ParseIsoTime(f[1]);
    Expect(t && t->HasOffset, "bad start time \"" + std::string(f[1]) + "\"");
    s.StartUtc = t->Utc;
    s.OffsetMinutes = t->OffsetMinutes;
    stage = 3;
  } else if (kind == "first") {
    Expect(f.size() == 2 && stage == 3 && (f[1] == "I" || f[1] == "Q"),
           "\"first I\" or \"first Q\" must follow \"start\"");
    s.FirstWordIsQ = f[1] == "Q";
    stage = 4;
  } else if (kind == "tuning") {
    Expect(f.size() == 5 && stage >= 4, "\"tuning SAMPLE CENTRE CODE GAIN\" must follow \"first\"");
    SidecarTuning t;
    t.Sample = Integer<std::uint64_t>(f[1], "sample index");
    t.Tuning.CentreFreq = Real(f[2], "centre frequency");
    Expect(t.Tuning.CentreFreq >= kLowestCentreFreq && t.Tuning.CentreFreq <= kHighestCentreFreq,
           "centre frequency out of 0..4000 Hz");
    const int code = Integer<int>(f[3], "scan width code");
    const int gain = Integer<int>(f[4], "input gain");
    Expect(code >= 0 && code <= kMaxScanWidthCode, "scan width code out of 0..5");
    Expect(gain >= 0 && gain <= kMaxInputGain, "input gain out of 0..15");
    t.Tuning.ScanWidthCode = static_cast<std::uint8_t>(code);
    t.Tuning.InputGain = static_cast<std::uint8_t>(gain);
    // The first tuning must cover the log from sample 0; later ones may share a sample with the
    // one before, as two changes can fall between two samples.
    Expect(s.Tunings.empty() ? t.Sample == 0 : t.Sample >= s.Tunings.back().Sample,
           "tuning records must start at sample 0 and go forward");
    s.Tunings.push_back(t);
    stage = 5;
  } else if (kind == "tick") {
    // Version 1 ticks have no calendar time; theirs is worked out below from the start and the
    // offset.
    const bool calendar = s.Version >= 2;
    Expect(f.size() == (calendar ? 4u : 3u) && stage == 5,
           calendar ? "\"tick WORDS MICROS UTC\" must follow a tuning record"
                    : "\"tick WORDS MICROS\" must follow a tuning record");
    SidecarTick t;
    t.Words = Integer<std::uint64_t>(f[1], "word count");
    t.Offset = Integer<Micros>(f[2], "tick time");
    Expect(t.Offset >= 0, "tick time before the start");
    // Checked so that the start plus the offset can be added and shown as a date.
    Expect(t.Offset <= kLatestRecordingUtc - s.StartUtc, "tick time after the year 9999");
    if (!s.Ticks.empty())
      Expect(t.Words >= s.Ticks.back().Words && t.Offset >= s.Ticks.back().Offset,
             "tick records must go forward");
    if (calendar) {
      // The wall clock may have been stepped back meanwhile: only its range is checked.
      t.Utc = Integer<Micros>(f[3], "calendar time");
      Expect(t.Utc >= 0 && t.Utc <= kLatestRecordingUtc,
             "calendar time outside 1970 to the year 9999");
    } else {
      t.Utc = s.StartUtc + t.Offset;
    }
    s.Ticks.push_back(t);
  } else {
    throw std::runtime_error("unknown record \"" + std::string(kind) + "\"");
  }
}

}  // namespace

// "a.log" gives "a.sidecar", "a.log.3" gives "a.sidecar.3", and a name without the extension, such
// as "a.txt", gives "a.txt.sidecar". A bare ".log" has no stem and becomes ".log.sidecar".
std::string SidecarPath(const std::string& logPath) {
  const std::size_t n = sizeof kLogExtension - 1;
  // A rotated log, NAME.log.N, has its sidecar rotated beside it: NAME.sidecar.N.
  std::string_view stem = logPath;
  std::string_view rotation;
  const std::size_t dot = logPath.rfind('.');
  if (dot != std::string::npos && dot + 1 < logPath.size() &&
      logPath.find_first_not_of("0123456789", dot + 1) == std::string::npos) {
    const std::string_view before = std::string_view(logPath).substr(0, dot);
    if (before.size() > n && before.substr(before.size() - n) == kLogExtension) {
      stem = before;
      rotation = std::string_view(logPath).substr(dot);
    }
  }
  if (stem.size() > n && stem.substr(stem.size() - n) == kLogExtension)
    return std::string(stem.substr(0, stem.size() - n)) + kSidecarExtension + std::string(rotation);
  return logPath + kSidecarExtension;
}

Sidecar ReadSidecar(std::istream& in) {
  Sidecar s;
  int stage = 0;  // 1 magic, 2 program, 3 start, 4 first, 5 tuning
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    // getline reaches the end of the stream inside a line only when the newline is missing. That
    // line is dropped, since a number in it could be cut short and still parse.
    if (in.eof()) {  // no newline at the end: a record cut short
      s.Unterminated = true;
      break;
    }
    try {
      const auto f = Fields(line);
      if (stage == 0) {
        Expect(f.size() == 2 && f[0] == kSidecarMagic, "not a log sidecar");
        const int version = Integer<int>(f[1], "version");
        Expect(version >= kOldestSidecarVersion && version <= kSidecarVersion,
               "sidecar version " + std::string(f[1]) + " is not known");
        s.Version = version;
        stage = 1;
        continue;
      }
      ReadRecord(f, s, stage);
    } catch (const std::runtime_error& e) {
      throw std::runtime_error("line " + std::to_string(number) + ": " + e.what());
    }
  }
  if (stage == 0) throw std::runtime_error("empty, not a log sidecar");
  // Stage 2 is a valid end: the writer holds back the start record until a word is logged, so a
  // log without words has only its first two lines. Stopping at stage 1, 3 or 4 leaves a header
  // incomplete.
  if (stage < 5 && stage != 2)
    throw std::runtime_error("ends before its start, first word and tuning records");
  return s;
}

LogSidecar::~LogSidecar() {
  Close();
}

std::optional<std::string> LogSidecar::Create(const std::string& logPath, std::string_view program,
                                              bool firstWordIsQ) {
  Close();
  error_.reset();
  path_ = SidecarPath(logPath);
  std::string error;
  platform::FileDescriptor fd = platform::OpenRegularForWriting(path_, /*truncate=*/true, error);
  if (!fd.valid()) return "Unable to create the log's sidecar " + error;
  fd_ = fd.release();
  firstWordIsQ_ = firstWordIsQ;
  started_ = false;
  // A failure in these two lines does not show in Create's result; WriteLine keeps it for Close.
  WriteLine(std::string(kSidecarMagic) + ' ' + std::to_string(kSidecarVersion));
  WriteLine("program " + std::string(program));
  return std::nullopt;
}

// A sample is a pair of words, and a leading Q belongs to no pair. With Q first, 5 words give (5 -
// 1) / 2 = 2 samples; the comparison keeps 0 words from wrapping below zero.
std::uint64_t LogSidecar::SampleOf(std::uint64_t words) const {
  const std::uint64_t skipped = firstWordIsQ_ ? 1 : 0;
  return words > skipped ? (words - skipped) / 2 : 0;
}

void LogSidecar::Observe(std::uint64_t wordsLogged, const LogTuning& tuning,
                         const platform::Clock& clock) {
  // Nothing is written before the first word, so the start time belongs to data that exists.
  if (fd_ < 0 || wordsLogged == 0) return;
  if (!started_) {
    Start(tuning, clock, clock.Now());
    return;
  }
  if (tuning == last_) return;
  last_ = tuning;
  WriteLine(TuningLine(SampleOf(wordsLogged), tuning));
}

void LogSidecar::Start(const LogTuning& tuning, const platform::Clock& clock, Micros now) {
  // Local time of day exactly as the clock tells it; the UTC offset to the minute.
  const Micros local = clock.TimeOfDay();
  const Micros utc = clock.Utc();
  // The difference of two times of day is off by a day when midnight lies between them, so it is
  // brought into -12 h to +12 h. Local 00:30 against UTC 23:30 gives -1380 min, then +60 min.
  Micros diff = (local - utc % kMicrosPerDay) % kMicrosPerDay;
  if (diff < -kMicrosPerDay / 2) diff += kMicrosPerDay;
  if (diff >= kMicrosPerDay / 2) diff -= kMicrosPerDay;
  // Rounding absorbs the small gap between the two clock readings: 60 min and 3 µs still gives 60.
  const int offset = static_cast<int>(std::llround(static_cast<double>(diff) / kMicrosPerMinute));
  // The UTC that makes utc + offset fall on the clock's time of day.
  Micros localFull = utc + offset * kMicrosPerMinute;
  // What the rounding left over, again taken the short way round midnight: from 23:59:59.999999 to
  // 00:00:00.000001 is 2 µs forward, not almost a day back.
  Micros shift = (local - localFull % kMicrosPerDay) % kMicrosPerDay;
  if (shift < -kMicrosPerDay / 2) shift += kMicrosPerDay;
  if (shift >= kMicrosPerDay / 2) shift -= kMicrosPerDay;
  localFull += shift;
  started_ = true;
  // Origin of the tick offsets, on the same time scale as the `at` given to Tick, not the wall
  // clock.
  startNow_ = now;
  // Remembered here so that the next Observe does not repeat the tuning written below.
  last_ = tuning;
  WriteLine("start " + FormatIsoTime(localFull - offset * kMicrosPerMinute, offset));
  WriteLine(std::string("first ") + (firstWordIsQ_ ? "Q" : "I"));
  WriteLine(TuningLine(0, tuning));
}

void LogSidecar::Tick(std::uint64_t wordsLogged, const LogTuning& tuning,
                      const platform::Clock& clock, Micros at, Micros utc) {
  if (fd_ < 0 || wordsLogged == 0) return;
  // A log whose first words came with this tick starts at the tick's own reading: a later
  // one would put the tick before the start.
  if (!started_)
    Start(tuning, clock, at);
  else
    Observe(wordsLogged, tuning, clock);
  // Start or Observe may have closed the file on a failed write; WriteLine would then ignore the
  // line anyway.
  if (fd_ < 0) return;
  std::string line = "tick ";
  line += std::to_string(wordsLogged);
  line += ' ';
  // 0 for a tick that started the log itself, as Start was given the same `at`. ReadRecord refuses
  // negative offsets.
  line += std::to_string(at - startNow_);
  line += ' ';
  line += std::to_string(utc);
  WriteLine(line);
}

void LogSidecar::WriteLine(const std::string& line) {
  if (fd_ < 0) return;
  // The newline goes out last in the same buffer, so a write that breaks off leaves an
  // unterminated line, which ReadSidecar recognises.
  const std::string text = line + '\n';
  if (platform::WriteAll(fd_, text.data(), text.size())) return;
  // Saved at once, because building the message may change errno.
  const int err = errno;
  if (!error_) error_ = "Unable to write the log's sidecar " + path_ + ": " + std::strerror(err);
  ::close(std::exchange(fd_, -1));
}

// Also reports a write that failed earlier and already closed the file. The error is handed out
// once: a second call returns nothing.
std::optional<std::string> LogSidecar::Close() {
  if (fd_ >= 0 && ::close(std::exchange(fd_, -1)) != 0 && !error_)
    error_ = "Unable to close the log's sidecar " + path_ + ": " + std::strerror(errno);
  return std::exchange(error_, std::nullopt);
}

}  // namespace dsplink
