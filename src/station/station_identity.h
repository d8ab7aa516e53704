#pragma once
// The [station] section of the station's ini file: who records (call sign, Maidenhead grid,
// position, receiver, antenna, frequency standard), written into every Digital RF day. A
// station that names its call sign and grid writes one Digital RF dataset a UTC day.

#include <optional>
#include <string>

#include "day_datasets.h"

namespace station {

struct StationSection {
  digitalrf::StationIdentity identity;
  double rf = 0;  // [Hz] a one-channel station's dial: its carrier is at rf + centre
};

// The latitude and longitude [degrees] of a Maidenhead locator's centre (2, 4, 6 or 8
// characters); nullopt when it is not one.
std::optional<std::pair<double, double>> GridCentre(const std::string& grid);

// Reads [station] from `ini`. nullopt in `section` when the file names no call sign and grid
// (no Digital RF); the one line that refuses a bad value otherwise, empty when all is well.
std::string ReadStationSection(const std::string& ini, std::optional<StationSection>& section);

}  // namespace station
