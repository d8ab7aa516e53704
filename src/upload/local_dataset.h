#pragma once
// A day's dataset on the station's disk, as it is sent: its directories and files under the
// day's directory, in name order, without the files a writer has not closed (tmp.*).

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace upload {

struct LocalDataset {
  std::vector<std::string> directories;  // relative paths, parents before children
  struct File {
    std::string path;        // relative to the day's directory
    std::uint64_t size = 0;  // [B]
  };
  std::vector<File> files;
  std::uint64_t bytes = 0;  // [B] all files together
};

// Reads the tree under `dir`; throws UploadFailure (Local) when it cannot be read whole, or
// holds anything but directories and regular files.
LocalDataset ReadLocalDataset(const std::string& dir);

}  // namespace upload

namespace upload {

// The datasets "<CALLSIGN>_<GRID>/OBS<date>T00-00" under `datasetRoot` (the output's drf/)
// whose day `date` (YYYY-MM-DD) is over: before `todayUtc`'s date and with no file under it
// still being written (tmp.*).
std::vector<std::string> ClosedDatasetsOfDay(const std::string& datasetRoot,
                                             const std::string& date, const std::string& today);
// The same for every day from `firstDate` on, in day order, leaving out those in `known`.
std::vector<std::string> ClosedDatasetsFrom(const std::string& datasetRoot,
                                            const std::string& firstDate, const std::string& today,
                                            const std::set<std::string>& known);

// "YYYY-MM-DD" of a UTC time [µs since 1970].
std::string UtcDate(std::int64_t utcMicros);

}  // namespace upload
