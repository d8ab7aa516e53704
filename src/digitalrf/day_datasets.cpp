/*
 * Spreads a continuous stream of rows over one dataset per UTC day. Write cuts the rows at
 * midnight and passes them to the day's ChannelWriter, while OpenDayOf and CloseDay switch days. A
 * day ends through a later sample in Write or through Advance, and closedBefore_ then keeps late
 * rows from reopening it. Close only finishes the current file and leaves the day open. The first
 * day opened also triggers a pass over other days' leftovers.
 */
#include "day_datasets.h"

#include <filesystem>
#include <random>

namespace digitalrf {
namespace fs = std::filesystem;

namespace {

constexpr std::int64_t kDaySeconds = 86400;
constexpr const char* kChannel = "ch0";

// One subdirectory a day and one file an hour, so a full day has 24 files. The carriers' count
// sets the row width that Write's pointer steps rely on.
ChannelProperties NetworkProperties(const DayDatasetOptions& o) {
  ChannelProperties p;
  p.rate = o.rate;
  p.subdirCadenceSecs = kDaySeconds;
  p.fileCadenceMs = 3600000;
  p.subchannels = static_cast<int>(o.carriersHz.size());
  p.gzipLevel = 9;
  return p;
}

// Renames a crashed run's tmp.rf@ files of a day to their names, once HDF5 reads them.
bool FinishLeftovers(const fs::path& channel, const ChannelProperties& properties) {
  // Set for every leftover found, even one that is then set aside as unreadable, so the caller
  // learns that the day was unfinished.
  bool any = false;
  std::error_code error;
  for (const auto& subdirectory : fs::directory_iterator(channel, error)) {
    if (!subdirectory.is_directory()) continue;
    for (const auto& entry : fs::directory_iterator(subdirectory.path())) {
      const std::string name = entry.path().filename().string();
      if (name.rfind("tmp.rf@", 0) != 0 || entry.path().extension() != ".h5") continue;
      any = true;
      try {
        // Opening and closing the file as an RfFile is the test of whether it can be read.
        RfFile file(entry.path().string(), properties);
        file.Close();
      } catch (const Error&) {
        // The new name no longer ends in .h5, so later passes and readers leave it alone.
        fs::rename(entry.path(), entry.path().string() + ".unreadable-1", error);
        continue;
      }
      // Dropping the first 4 characters removes "tmp." and leaves the name readers look for.
      fs::rename(entry.path(), entry.path().parent_path() / name.substr(4), error);
    }
  }
  return any;
}

}  // namespace

// A '/' would split the name into two directories, so "A/B" becomes "A=B".
std::string StationDirectoryName(const std::string& callsign, const std::string& grid) {
  std::string name = callsign;
  for (char& c : name)
    if (c == '/') c = '=';
  return name + "_" + grid;
}

// Rounds down to midnight first: 90000 s becomes 86400, the start of 1970-01-02.
std::string ObsDirectoryName(std::int64_t seconds) {
  return "OBS" + UtcDate(FloorDiv(seconds, kDaySeconds) * kDaySeconds) + "T00-00";
}

// stationDirectory_ is built from options_, not from the moved-from parameter; this works because
// options_ is declared first in the class.
DayDatasets::DayDatasets(DayDatasetOptions options)
    : options_(std::move(options)),
      stationDirectory_(options_.root + "/" + StationDirectoryName(options_.station.callsign, options_.station.grid)) {
  if (options_.carriersHz.empty()) throw Error("a Digital RF dataset needs at least one channel");
  if (options_.names.size() != options_.carriersHz.size()) throw Error("one name per channel");
}

DayDatasets::~DayDatasets() {
  try {
    Close();
  } catch (const Error&) {
    // Reported by an owner that calls Close() itself.
  }
}

std::int64_t DayDatasets::Write(std::int64_t sample, const std::complex<float>* rows, std::int64_t count) {
  const std::int64_t n = static_cast<std::int64_t>(options_.carriersHz.size());
  // Only rows of closed days count as dropped. If the closed day ended at sample 864000, 20 rows
  // from 863995 lose 5 and keep 15.
  if (sample < closedBefore_) {
    const std::int64_t skip = std::min(count, closedBefore_ - sample);
    dropped_ += skip;
    sample += skip;
    rows += skip * n;
    count -= skip;
  }
  std::int64_t written = 0;
  while (count > 0) {
    if (!writer_ || sample >= dayEndSample_ || sample < dayStartSample_) {
      // The old day is closed, and its owner told, before the next one is opened.
      if (writer_ && sample >= dayEndSample_) CloseDay();
      OpenDayOf(sample);
    }
    const std::int64_t take = std::min(count, dayEndSample_ - sample);
    // Can be fewer than `take`, when the day's files already hold some of these rows; those are
    // not added to dropped_.
    written += writer_->Write(sample, rows, take);
    sample += take;
    rows += take * n;
    count -= take;
  }
  return written;
}

void DayDatasets::Advance(std::int64_t nowSample) {
  // The difference of two conversions turns the grace period into a number of samples: 30 s at
  // 10/1 is 300. Until then late rows still reach the open day, unless a row of the next day
  // closes it first.
  if (writer_ && nowSample >= dayEndSample_ + SecondsToSample(options_.graceSeconds, options_.rate) - SecondsToSample(0, options_.rate))
    CloseDay();
}

// writer_ stays in place, so the day remains open and onClosed is not called.
void DayDatasets::Close() {
  if (writer_) writer_->Close();
}

void DayDatasets::OpenDayOf(std::int64_t sample) {
  const std::int64_t seconds = SampleToSeconds(sample, options_.rate);
  const std::int64_t dayStart = FloorDiv(seconds, kDaySeconds) * kDaySeconds;
  obsDirectory_ = stationDirectory_ + "/" + ObsDirectoryName(seconds);
  // Runs once per object, before the first day is opened. Today's folder is passed as the one to
  // keep, because this run will continue it.
  if (!earlierDaysFinished_) {
    earlierDaysFinished_ = true;
    FinishEarlierDays(obsDirectory_);
  }
  dayStartSample_ = SecondsToSample(dayStart, options_.rate);
  dayEndSample_ = SecondsToSample(dayStart + kDaySeconds, options_.rate);
  const std::string channel = obsDirectory_ + "/" + kChannel;
  // All or nothing: a day whose metadata could not be written is opened again by the next write.
  WriterOptions writerOptions{NetworkProperties(options_), options_.uuid, options_.wallClockSeconds};
  auto writer = std::make_unique<ChannelWriter>(channel, writerOptions);
  MetadataProperties metadataProperties;
  metadataProperties.rate = options_.rate;
  metadataProperties.subdirCadenceSecs = kDaySeconds;
  metadataProperties.fileCadenceSecs = 3600;
  auto metadata = std::make_unique<MetadataWriter>(channel + "/metadata", metadataProperties);
  // The record is stamped with the sample that opened the day. Both writers are still locals here,
  // so a throw leaves writer_ and metadata_ unchanged.
  metadata->Write(std::max(sample, dayStartSample_), Record());
  writer_ = std::move(writer);
  metadata_ = std::move(metadata);
}

// All state is updated before the writer is closed. If closing throws, the day still counts as
// closed, its late rows are dropped and onClosed is not called.
void DayDatasets::CloseDay() {
  if (!writer_) return;
  std::unique_ptr<ChannelWriter> writer = std::move(writer_);
  metadata_.reset();
  closedBefore_ = dayEndSample_;
  const std::string obsDirectory = obsDirectory_;
  obsDirectory_.clear();
  writer->Close();
  const std::string obsName = fs::path(obsDirectory).filename().string();
  // Skipping "OBS" and taking 10 characters gives the date: "OBS2027-01-03T00-00" yields
  // "2027-01-03".
  if (options_.onClosed) options_.onClosed({obsDirectory, obsName, obsName.substr(3, 10)});
}

// Goes through the station's other OBS folders and finishes what an interrupted run left there. A
// missing station directory means there is nothing to do, and folders without readable channel
// properties are passed over.
void DayDatasets::FinishEarlierDays(const std::string& keep) {
  std::error_code error;
  if (!fs::is_directory(stationDirectory_, error)) return;
  for (const auto& entry : fs::directory_iterator(stationDirectory_, error)) {
    const std::string name = entry.path().filename().string();
    if (!entry.is_directory() || name.rfind("OBS", 0) != 0 || entry.path() == fs::path(keep)) continue;
    const fs::path channel = entry.path() / kChannel;
    if (!fs::exists(channel / kPropertiesFile)) continue;
    ChannelProperties properties;
    try {
      properties = ReadChannelProperties(channel.string());
    } catch (const Error&) {
      continue;
    }
    // The owner is told only of days that had leftovers, so days already finished are not reported
    // again at each start. 13 characters are "OBS" plus the date, the least that substr needs for
    // a whole date.
    if (FinishLeftovers(channel, properties) && options_.onClosed && name.size() >= 13)
      options_.onClosed({entry.path().string(), name, name.substr(3, 10)});
  }
}

MetadataRecord DayDatasets::Record() const {
  const StationIdentity& s = options_.station;
  std::vector<double> megahertz;
  // Carriers are held in Hz but recorded in MHz, so 5000000 becomes 5.0. Their order matches the
  // subchannels and channel_names.
  for (double hz : options_.carriersHz) megahertz.push_back(hz / 1e6);
  return {
      {"callsign", s.callsign},
      {"grid_square", s.grid},
      {"lat", s.latitude},
      {"long", s.longitude},
      {"elevation", s.elevation},
      {"receiver_name", s.receiver},
      {"antenna", s.antenna},
      {"frequency_standard", s.frequencyStandard},
      {"center_frequencies", megahertz},
      {"channel_names", options_.names},
      {"uuid_str", options_.uuid},
  };
}

// Draws all 32 digits at random, then overwrites the two positions that a version 4 UUID fixes. No
// hyphens are added.
std::string NewUuid() {
  std::random_device device;
  std::uniform_int_distribution<int> nibble(0, 15);
  static constexpr char kHex[] = "0123456789abcdef";
  std::string uuid(32, '0');
  for (std::size_t i = 0; i < uuid.size(); ++i) uuid[i] = kHex[nibble(device)];
  uuid[12] = '4';                               // version 4
  // Keeps two random bits above a fixed 8, so this digit is 8, 9, a or b.
  uuid[16] = kHex[8 + (nibble(device) & 3)];    // the variant's bits
  return uuid;
}

}  // namespace digitalrf
