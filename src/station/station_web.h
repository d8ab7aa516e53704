#pragma once
// The station's web page: served from its own threads while this lives, it follows the station
// as one of its observers (each tick's new column, trace and peak).

#include <memory>
#include <string>

#include "capture_config.h"
#include "live_feed.h"
#include "station_identity.h"
#include "station_observer.h"
#include "web_server.h"

namespace station {

class Station;

// The name of a one-channel station's channel in the page's addresses (/main/live.png).
inline constexpr char kMainChannel[] = "main";

// `section`: the station's [station] identity, when it has one.
web::StationInfo WebStationOf(const CaptureConfig& config, bool simulated,
                              const StationSection* section);
// The tick's column (none when the tick drew none), its trace and its peak.
web::TickColumn WebTickOf(const StationTick& tick);

class StationWebPage final : public StationObserver {
 public:
  // Serves the page of `station` at its config's web address and follows it; nothing, and
  // the reason in words, when it cannot listen there. The page must outlive the station's run.
  static std::unique_ptr<StationWebPage> Start(Station& station, bool simulated,
                                               const StationSection* section, std::string& error);
  // Where the page is: "http://127.0.0.1:8073/".
  std::string Address() const;

  void TickMeasured(const StationTick& tick) override;

 private:
  StationWebPage(const CaptureConfig& config, bool simulated, const StationSection* section);

  web::LiveFeed feed_;
  web::WebServer server_;
  web::ListenAddress address_;
};

}  // namespace station
