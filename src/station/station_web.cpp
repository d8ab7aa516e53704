#include "station_web.h"

#include <algorithm>

#include "dopplergram.h"
#include "station.h"

namespace station {

web::StationInfo WebStationOf(const CaptureConfig& config, bool simulated,
                              const StationSection* section) {
  web::StationInfo info;
  info.simulated = simulated;
  double carrier = 0.0;  // [Hz] unknown without the receiver's dial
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
    if (section->rf > 0) carrier = section->rf + config.centre;
  }
  const double span = 80.0 / (1 << config.scanWidthCode);
  info.channels.push_back({kMainChannel, "", carrier, config.centre, span});
  return info;
}

web::TickColumn WebTickOf(const StationTick& tick) {
  web::TickColumn out;
  out.utc = tick.utc;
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
  out.peakFrequency = tick.report.peak.PeakFreq;
  out.peakLevel = tick.report.peak.PeakLevel;
  return out;
}

StationWebPage::StationWebPage(const CaptureConfig& config, bool simulated,
                               const StationSection* section)
    : feed_(WebStationOf(config, simulated, section)), server_(feed_, config.output) {}

std::unique_ptr<StationWebPage> StationWebPage::Start(Station& station, bool simulated,
                                                      const StationSection* section,
                                                      std::string& error) {
  const CaptureConfig& config = station.config();
  std::string why;
  const auto address = web::ParseListenAddress(config.webListen, why);
  if (!address) {
    error = "the web page's address " + config.webListen + ": " + why;
    return nullptr;
  }
  std::unique_ptr<StationWebPage> page(new StationWebPage(config, simulated, section));
  if (const auto failed = page->server_.Start(*address)) {
    error = "the web page: " + *failed;
    return nullptr;
  }
  page->address_ = *address;
  page->address_.port = page->server_.Port();
  station.AddObserver(*page);
  return page;
}

void StationWebPage::TickMeasured(const StationTick& tick) { feed_.Publish(0, WebTickOf(tick)); }

std::string StationWebPage::Address() const {
  const bool six = address_.host.find(':') != std::string::npos;
  return "http://" + (six ? "[" + address_.host + "]" : address_.host) + ":" +
         std::to_string(address_.port) + "/";
}

}  // namespace station
