#pragma once
// A station's Digital RF output: one dataset a UTC day, as the HF Doppler network takes it,
//   <root>/<CALLSIGN>_<GRID>/OBS<YYYY-MM-DD>T00-00/ch0/
// one complex subchannel per carrier, the station's metadata in ch0/metadata. A day is closed
// (its last file renamed, the owner told) when a sample of the next day arrives or the
// station's clock is a grace period past midnight; a new run in the same day goes on in the same
// dataset.

#include <complex>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "channel_writer.h"
#include "metadata_writer.h"

namespace digitalrf {

struct StationIdentity {
  std::string callsign;
  std::string grid;
  float latitude = 0;   // [degrees north]
  float longitude = 0;  // [degrees east]
  float elevation = 0;  // [m]
  std::string receiver;
  std::string antenna;
  std::string frequencyStandard;
};

struct ClosedDay {
  std::string obsDirectory;  // the whole OBS… folder
  std::string obsName;       // "OBS2027-01-03T00-00"
  std::string date;          // "2027-01-03"
};

struct DayDatasetOptions {
  std::string root;                     // where <CALLSIGN>_<GRID>/ goes
  StationIdentity station;
  std::vector<double> carriersHz;       // one per subchannel
  std::vector<std::string> names;       // the channels' names, one per subchannel
  std::string uuid;                     // this run's
  SampleRate rate;                      // 10/1 for the network
  std::int64_t graceSeconds = 30;       // how long after midnight late samples are still taken
  std::function<std::int64_t()> wallClockSeconds;
  std::function<void(const ClosedDay&)> onClosed;
};

// "<CALLSIGN>_<GRID>" with a '/' in the call sign written as '='.
std::string StationDirectoryName(const std::string& callsign, const std::string& grid);
// "OBS2027-01-03T00-00" for the day holding `seconds`.
std::string ObsDirectoryName(std::int64_t seconds);

class DayDatasets {
 public:
  explicit DayDatasets(DayDatasetOptions options);
  ~DayDatasets();
  DayDatasets(const DayDatasets&) = delete;
  DayDatasets& operator=(const DayDatasets&) = delete;

  // Writes rows of carriersHz.size() samples from `sample` on, across midnight if need be.
  // Rows of a day already closed are dropped. Returns the rows written.
  std::int64_t Write(std::int64_t sample, const std::complex<float>* rows, std::int64_t count);
  // The station's time, as a sample index: closes the open day once it is graceSeconds past.
  void Advance(std::int64_t nowSample);
  // Closes the open hour's file (stop); a later Write opens it again.
  void Close();

  // The open day's dataset folder; empty when none is open.
  const std::string& OpenDay() const { return obsDirectory_; }
  std::int64_t DroppedRows() const { return dropped_; }

 private:
  void OpenDayOf(std::int64_t sample);
  void CloseDay();
  void FinishEarlierDays(const std::string& keep);
  MetadataRecord Record() const;

  DayDatasetOptions options_;
  std::string stationDirectory_;
  std::string obsDirectory_;
  std::int64_t dayStartSample_ = 0;
  std::int64_t dayEndSample_ = 0;
  std::int64_t closedBefore_ = 0;  // samples before this belong to closed days
  std::unique_ptr<ChannelWriter> writer_;
  std::unique_ptr<MetadataWriter> metadata_;
  bool earlierDaysFinished_ = false;
  std::int64_t dropped_ = 0;
};

// A random UUID (version 4) as 32 lower-case hex digits, as the network's stations write it.
std::string NewUuid();

}  // namespace digitalrf
