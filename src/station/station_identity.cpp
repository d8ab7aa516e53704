/*
 * Turns an ini file's [station] section into a checked StationSection, or into one line saying why
 * it is refused. ReadStationSection fetches each key through Value, which marks an absent key with
 * a sentinel. The grid goes through GridCentre, whose result stands as the position unless the
 * file gives its own. The section is handed over only once every check has passed.
 */
#include "station_identity.h"

#include <cctype>
#include <cmath>

#include "number_text.h"
#include "private_profile.h"

namespace station {
namespace {

constexpr char kSection[] = "station";
// Default for an absent key, so that it can be told from a key present with an empty value.
constexpr char kMissing[] = "\x01";
constexpr int kValueBuffer = 256;

std::string Value(const std::string& ini, const char* key) {
  return platform::GetPrivateProfileString(kSection, key, kMissing, kValueBuffer, ini);
}

}  // namespace

// Each pair of characters narrows the cell, longitude first, then latitude: EM38ww goes from
// corner (30, -100) to (38, -94) to about (38.917, -92.167), and its centre is (38.9375, -92.125).
std::optional<std::pair<double, double>> GridCentre(const std::string& grid) {
  if (grid.size() < 2 || grid.size() > 8 || grid.size() % 2 != 0) return std::nullopt;
  double lon = -180, lat = -90;
  double lonStep = 20, latStep = 10;  // [degrees] of the pair just read
  for (std::size_t i = 0; i < grid.size(); i += 2) {
    const int pair = static_cast<int>(i / 2);
    const char a = static_cast<char>(std::toupper(static_cast<unsigned char>(grid[i])));
    const char b = static_cast<char>(std::toupper(static_cast<unsigned char>(grid[i + 1])));
    int x = 0, y = 0;
    if (pair % 2 == 0) {  // letters: A..R for the field, A..X after
      const char last = pair == 0 ? 'R' : 'X';
      if (a < 'A' || a > last || b < 'A' || b > last) return std::nullopt;
      x = a - 'A';
      y = b - 'A';
    } else {  // digits
      if (!std::isdigit(static_cast<unsigned char>(a)) || !std::isdigit(static_cast<unsigned char>(b))) return std::nullopt;
      x = a - '0';
      y = b - '0';
    }
    if (pair > 0) {
      const double divide = pair % 2 == 1 ? 10 : 24;
      lonStep /= divide;
      latStep /= divide;
    }
    lon += x * lonStep;
    lat += y * latStep;
  }
  // lon and lat are the cell's south-west corner; half a step each reaches the centre. Latitude
  // comes first in the result.
  return std::make_pair(lat + latStep / 2, lon + lonStep / 2);
}

std::string ReadStationSection(const std::string& ini, std::optional<StationSection>& section) {
  section.reset();
  if (ini.empty()) return {};
  const std::string callsign = Value(ini, "callsign"), grid = Value(ini, "grid");
  // With both absent, the other keys, rf= included, are left unread and no error is given.
  if (callsign == kMissing && grid == kMissing) return {};
  const std::string where = ini + ": [station] ";
  if (callsign == kMissing || callsign.empty()) return where + "callsign= is needed beside grid=";
  if (grid == kMissing || grid.empty()) return where + "grid= is needed beside callsign=";
  const auto centre = GridCentre(grid);
  if (!centre) return where + "grid=" + grid + ": not a Maidenhead locator (e.g. EM38ww)";
  StationSection s;
  s.identity.callsign = callsign;
  s.identity.grid = grid;
  double latitude = centre->first, longitude = centre->second, elevation = 0;
  struct Number { const char* key; double* value; double low, high; };
  for (const Number& n : {Number{"latitude", &latitude, -90, 90}, {"longitude", &longitude, -180, 180},
                          {"elevation", &elevation, -500, 10000}, {"rf", &s.rf, 0, 1e10}}) {
    const std::string text = Value(ini, n.key);
    if (text == kMissing) continue;
    const auto v = texts::ParseDecimal(text);
    // An empty value fails here too, as ParseDecimal gives nothing for it; the bounds themselves
    // are accepted.
    if (!v || *v < n.low || *v > n.high)
      return where + n.key + "=" + text + ": a number from " + texts::GeneralForm(n.low) + " to " +
             texts::GeneralForm(n.high) + " is needed";
    *n.value = *v;
  }
  s.identity.latitude = static_cast<float>(latitude);
  s.identity.longitude = static_cast<float>(longitude);
  s.identity.elevation = static_cast<float>(elevation);
  for (auto [key, value] : {std::pair{"receiver", &s.identity.receiver}, {"antenna", &s.identity.antenna},
                            {"frequency_standard", &s.identity.frequencyStandard}}) {
    const std::string text = Value(ini, key);
    if (text != kMissing) *value = text;
  }
  section = s;
  return {};
}

}  // namespace station
