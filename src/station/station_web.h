#pragma once
// The station's web page: served from its own threads while this lives, it follows each of the
// station's channels as one of its observers (each tick's new column, trace and peak).

#include <memory>
#include <string>
#include <vector>

#include "capture_config.h"
#include "live_feed.h"
#include "station_identity.h"
#include "station_observer.h"
#include "web_server.h"

namespace station {

class Station;

// The name of a one-channel station's channel in the page's addresses (/main/live.png).
inline constexpr char kMainChannel[] = "main";

// A channel as the page shows it.
struct WebChannel {
  std::string name;       // in the page's addresses
  std::string directory;  // its folder under the output directory ("" for the output itself)
  double carrierHz = 0;   // [Hz] at RF; 0 when not known
  Station* station = nullptr;
};

// `section`: the station's [station] identity, when it has one.
web::StationInfo WebStationOf(const std::vector<WebChannel>& channels, bool simulated,
                              const StationSection* section);
// The tick's column (none when the tick drew none), its trace and its peak.
web::TickColumn WebTickOf(const StationTick& tick);

class StationWebPage {
 public:
  // Serves the page of the channels at `config`'s web address, with the files under its output
  // directory, and follows each channel's station; nothing, and the reason in words, when it
  // cannot listen there. The page must outlive the stations' run.
  static std::unique_ptr<StationWebPage> Start(const CaptureConfig& config,
                                               const std::vector<WebChannel>& channels,
                                               bool simulated, const StationSection* section,
                                               std::string& error);
  ~StationWebPage();
  // Where the page is: "http://127.0.0.1:8073/".
  std::string Address() const;

 private:
  // Hands one channel's ticks to the feed.
  class Follower final : public StationObserver {
   public:
    Follower(web::LiveFeed& feed, std::size_t channel) : feed_(feed), channel_(channel) {}
    void TickMeasured(const StationTick& tick) override { feed_.Publish(channel_, WebTickOf(tick)); }

   private:
    web::LiveFeed& feed_;
    std::size_t channel_;
  };

  StationWebPage(const CaptureConfig& config, web::StationInfo info);

  web::LiveFeed feed_;
  web::WebServer server_;
  web::ListenAddress address_;
  std::vector<std::unique_ptr<Follower>> followers_;
};

}  // namespace station
