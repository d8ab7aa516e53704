#pragma once
// The station as its web page shows it: the station's settings as the page's metadata, and each
// tick's new column, trace and peak as the page's feed takes them.

#include <memory>
#include <string>

#include "capture_config.h"
#include "clock.h"
#include "instrument_port.h"
#include "live_feed.h"
#include "web_server.h"

namespace analysis {
class Dopplergram;
}

namespace station {

// The name of a one-channel station's channel in the page's addresses (/main/live.png).
inline constexpr char kMainChannel[] = "main";

web::StationInfo WebStationOf(const CaptureConfig& config, bool simulated);
// The tick's column (none when the tick drew none), its trace and its peak.
web::TickColumn WebTickOf(platform::Micros utc, const TickReport& report,
                          const analysis::Dopplergram& dopplergram);

class Station;

// The station's web page, served from its own threads while this lives; it follows the
// station's ticks.
class StationWebPage {
 public:
  // Serves the page of `station` at its config's web address; nothing, and the reason in
  // words, when it cannot listen there.
  static std::unique_ptr<StationWebPage> Start(Station& station, bool simulated,
                                               std::string& error);
  // Where the page is: "http://127.0.0.1:8073/".
  std::string Address() const;

 private:
  StationWebPage(const CaptureConfig& config, bool simulated);

  web::LiveFeed feed_;
  web::WebServer server_;
  web::ListenAddress address_;
};

}  // namespace station
