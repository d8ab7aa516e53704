/*
 * Connects stations to the web server: WebStationOf describes the channels once at the start, and
 * after that each tick passes through a Follower and WebTickOf into the feed the server was built
 * on. Start parses the address, builds the page, listens, and only then registers the followers,
 * so a failure leaves no station pointing at a destroyed page. A follower's index is its channel's
 * position in the list given to Start.
 */
#include "station_web.h"

#include <algorithm>

#include "dopplergram.h"
#include "station.h"

namespace station {

web::StationInfo WebStationOf(const std::vector<WebChannel>& channels, bool simulated,
                              const StationSection* section) {
  web::StationInfo info;
  info.simulated = simulated;
  if (section) {
    const digitalrf::StationIdentity& id = section->identity;
    info.callsign = id.callsign;
    info.grid = id.grid;
    info.receiver = id.receiver;
    info.antenna = id.antenna;
    info.frequencyStandard = id.frequencyStandard;
    info.latitude = id.latitude;
    info.longitude = id.longitude;
    info.elevation = id.elevation;
  }
  for (const WebChannel& c : channels) {
    const CaptureConfig& config = c.station->config();
    // Each step of the code halves the span: 0 gives 80, 3 gives 10.
    const double span = 80.0 / (1 << config.scanWidthCode);
    info.channels.push_back({c.name, c.directory, c.carrierHz, config.centre, span});
  }
  return info;
}

web::TickColumn WebTickOf(const StationTick& tick) {
  web::TickColumn out;
  out.utc = tick.utc;
  // Without a column, grey stays empty while the trace and peak are still filled in.
  if (tick.column) {
    // The spectrum and the time strip; the title strip is drawn only on saved pictures.
    const int rows = std::min(tick.column->height(), analysis::kTitleStripTop);
    out.grey.resize(static_cast<std::size_t>(rows));
    for (int y = 0; y < rows; ++y)
      out.grey[static_cast<std::size_t>(y)] =
          static_cast<std::uint8_t>(qGray(tick.column->pixel(0, y)));
  }
  out.trace.assign(tick.report.logPower.begin(), tick.report.logPower.end());
  // A tick whose window is not yet full of fresh samples is no measurement: a gap in the chart.
  out.peakValid = tick.row.Valid;
  // Copied even when peakValid is false, so the flag has to be checked before these are used.
  out.peakFrequency = tick.report.peak.PeakFreq;
  out.peakLevel = tick.report.peak.PeakLevel;
  return out;
}

// The server is given the feed and its members are built in declaration order, so feed_ must stay
// declared before server_; it is then also destroyed after it.
StationWebPage::StationWebPage(const CaptureConfig& config, web::StationInfo info)
    : feed_(std::move(info)), server_(feed_, config.output) {}

StationWebPage::~StationWebPage() = default;

std::unique_ptr<StationWebPage> StationWebPage::Start(const CaptureConfig& config,
                                                      const std::vector<WebChannel>& channels,
                                                      bool simulated,
                                                      const StationSection* section,
                                                      std::string& error) {
  std::string why;
  const auto address = web::ParseListenAddress(config.webListen, why);
  if (!address) {
    error = "the web page's address " + config.webListen + ": " + why;
    return nullptr;
  }
  std::unique_ptr<StationWebPage> page(
      new StationWebPage(config, WebStationOf(channels, simulated, section)));
  if (const auto failed = page->server_.Start(*address)) {
    error = "the web page: " + *failed;
    return nullptr;
  }
  page->address_ = *address;
  // Taken from the running server, so that Address() names the port it reports rather than the one
  // asked for.
  page->address_.port = page->server_.Port();
  for (std::size_t k = 0; k < channels.size(); ++k) {
    page->followers_.push_back(std::make_unique<Follower>(page->feed_, k));
    // The station keeps this raw pointer; holding each follower by unique_ptr keeps its address
    // fixed when the vector grows.
    channels[k].station->AddObserver(*page->followers_.back());
  }
  return page;
}

std::string StationWebPage::Address() const {
  // A colon marks an IPv6 host, which goes in brackets so that its colons are not taken for the
  // port's: ::1 becomes [::1].
  const bool six = address_.host.find(':') != std::string::npos;
  return "http://" + (six ? "[" + address_.host + "]" : address_.host) + ":" +
         std::to_string(address_.port) + "/";
}

}  // namespace station
