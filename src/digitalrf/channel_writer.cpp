/*
 * Splits incoming rows at file-window boundaries and keeps at most one file open. Write calls
 * OpenFileFor when a sample falls outside the open window; that closes the old file, then resumes
 * an existing file or makes a new one. Close gives the finished file its final name. lastSample_
 * ties these together: it only grows, and rows at or before it are skipped.
 */
#include "channel_writer.h"

#include <chrono>
#include <filesystem>

namespace digitalrf {
namespace fs = std::filesystem;

namespace {

void Rename(const std::string& from, const std::string& to) {
  std::error_code error;
  fs::rename(from, to, error);
  if (error) throw Error(from + " -> " + to + ": " + error.message());
}

// A leftover that HDF5 cannot open is kept, under a name readers skip, not written over.
std::string SetAsideName(const std::string& path) {
  // Counts up from 1 to the first free name, so earlier set-aside files are kept too.
  for (int n = 1;; ++n) {
    const std::string candidate = path + ".unreadable-" + std::to_string(n);
    if (!fs::exists(candidate)) return candidate;
  }
}

}  // namespace

ChannelWriter::ChannelWriter(std::string directory, WriterOptions options)
    : directory_(std::move(directory)), options_(std::move(options)) {
  const ChannelProperties& p = options_.properties;
  if (p.subchannels < 1 || p.fileCadenceMs <= 0 || p.subdirCadenceSecs <= 0 || p.rate.numerator == 0 ||
      p.rate.denominator == 0 || (p.subdirCadenceSecs * 1000) % p.fileCadenceMs != 0)
    throw Error(directory_ + ": cadences, rate or subchannels out of range");
  std::error_code error;
  fs::create_directories(directory_, error);
  if (error) throw Error(directory_ + ": " + error.message());
  // An existing properties file is compared and left as it is; it is written only for a new
  // channel.
  if (fs::exists(directory_ + "/" + kPropertiesFile)) {
    const std::string difference = PropertiesDifference(ReadChannelProperties(directory_), p);
    if (!difference.empty()) throw Error(directory_ + " holds another channel: " + difference);
  } else {
    WriteChannelProperties(directory_, p);
  }
  if (!options_.wallClockSeconds)
    options_.wallClockSeconds = [] {
      return static_cast<std::int64_t>(
          std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
    };
}

ChannelWriter::~ChannelWriter() {
  try {
    Close();
  } catch (const Error&) {
    // Reported by an owner that calls Close() itself.
  }
}

std::int64_t ChannelWriter::Write(std::int64_t sample, const std::complex<float>* rows, std::int64_t count) {
  const int n = options_.properties.subchannels;
  std::int64_t written = 0;
  // With lastSample_ at 109, 20 rows from sample 100 lose their first 10 and go on at 110.
  if (sample <= lastSample_) {  // already there
    const std::int64_t skip = std::min(count, lastSample_ + 1 - sample);
    sample += skip;
    rows += skip * n;
    count -= skip;
  }
  while (count > 0) {
    // A new file is needed when none is open or the sample lies after or before the open window.
    if (!file_ || sample >= fileEndSample_ || sample < FirstSampleAtOrAfterMs(fileStartMs_, options_.properties.rate)) {
      OpenFileFor(sample);
      // A new writer learns what is on disk only by opening the file, so the overlap is tested
      // again here. `continue` then rechecks the count and the window, as the skip may have used
      // up either.
      if (sample <= file_->LastSample()) {  // the reopened file already holds these
        const std::int64_t skip = std::min(count, file_->LastSample() + 1 - sample);
        sample += skip;
        rows += skip * n;
        count -= skip;
        continue;
      }
    }
    // Stops at the window's end. At 10 samples a second with hourly files, 20 rows from sample
    // 35990 become 10 in one file and 10 in the next, which starts at 36000.
    const std::int64_t take = std::min(count, fileEndSample_ - sample);
    if (runFirstSample_ < 0) runFirstSample_ = sample;
    file_->Append(sample, rows, take);
    lastSample_ = sample + take - 1;
    sample += take;
    rows += take * n;
    count -= take;
    written += take;
  }
  return written;
}

void ChannelWriter::OpenFileFor(std::int64_t sample) {
  // Must come first: Close renames using the path members that are overwritten below.
  Close();
  const ChannelProperties& p = options_.properties;
  fileStartMs_ = FileStartMs(sample, p.rate, p.fileCadenceMs);
  fileEndSample_ = FirstSampleAtOrAfterMs(fileStartMs_ + p.fileCadenceMs, p.rate);
  const std::string subdirectory = directory_ + "/" + SubdirectoryName(sample, p.rate, p.subdirCadenceSecs);
  std::error_code error;
  fs::create_directories(subdirectory, error);
  if (error) throw Error(subdirectory + ": " + error.message());
  const std::string name = RfFileName(fileStartMs_);
  finalPath_ = subdirectory + "/" + name;
  temporaryPath_ = subdirectory + "/tmp." + name;

  // A finished file goes back to its temporary name while it is appended to, so readers skip it.
  // The next test then handles it and an interrupted run's leftover alike.
  if (fs::exists(finalPath_)) Rename(finalPath_, temporaryPath_);
  if (fs::exists(temporaryPath_)) {
    try {
      file_ = std::make_unique<RfFile>(temporaryPath_, p);
      lastSample_ = std::max(lastSample_, file_->LastSample());
      return;
    } catch (const Error&) {
      Rename(temporaryPath_, SetAsideName(temporaryPath_));
    }
  }
  RunAttributes run;
  // Only newly made files take a number; a resumed file returns above and keeps its own
  // attributes.
  run.sequenceNumber = sequenceNumber_++;
  // For the run's first file nothing has been appended yet, so `sample` stands in; later files
  // repeat the run's first sample.
  run.initUtcTimestamp = static_cast<std::uint64_t>(SampleToSeconds(runFirstSample_ >= 0 ? runFirstSample_ : sample, p.rate));
  run.computerTime = static_cast<std::uint64_t>(options_.wallClockSeconds());
  run.uuid = options_.uuid;
  file_ = std::make_unique<RfFile>(temporaryPath_, p, run);
}

void ChannelWriter::Close() {
  if (!file_) return;
  // Ownership leaves file_ first, so if closing throws, a later Close does not try the same file
  // again. The rename waits until the file object is gone.
  std::unique_ptr<RfFile> file = std::move(file_);
  file->Close();
  file.reset();
  Rename(temporaryPath_, finalPath_);
}

}  // namespace digitalrf
