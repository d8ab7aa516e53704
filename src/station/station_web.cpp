#include "station_web.h"

#include "dopplergram.h"
#include "station.h"

namespace station {

web::StationInfo WebStationOf(const CaptureConfig& config, bool simulated) {
  web::StationInfo info;
  info.simulated = simulated;
  const double span = 80.0 / (1 << config.scanWidthCode);
  info.channels.push_back({kMainChannel, "", 0.0, config.centre, span});
  return info;
}

web::TickColumn WebTickOf(platform::Micros utc, const TickReport& report,
                          const analysis::Dopplergram& dopplergram) {
  web::TickColumn tick;
  tick.utc = utc;
  if (report.columnDrawn && dopplergram.DopplerColumn() > 0) {
    const QImage& picture = dopplergram.Picture();
    const int x = dopplergram.DopplerColumn() - 1;  // the column the tick drew
    tick.grey.resize(analysis::kTitleStripTop);
    for (int y = 0; y < analysis::kTitleStripTop; ++y)
      tick.grey[static_cast<std::size_t>(y)] = static_cast<std::uint8_t>(qGray(picture.pixel(x, y)));
  }
  tick.trace.assign(report.logPower.begin(), report.logPower.end());
  tick.peakValid = true;
  tick.peakFrequency = report.peak.PeakFreq;
  tick.peakLevel = report.peak.PeakLevel;
  return tick;
}

StationWebPage::StationWebPage(const CaptureConfig& config, bool simulated)
    : feed_(WebStationOf(config, simulated)), server_(feed_, config.output) {}

std::unique_ptr<StationWebPage> StationWebPage::Start(Station& station, bool simulated,
                                                      std::string& error) {
  const CaptureConfig& config = station.config();
  std::string why;
  const auto address = web::ParseListenAddress(config.webListen, why);
  if (!address) {
    error = "the web page's address " + config.webListen + ": " + why;
    return nullptr;
  }
  std::unique_ptr<StationWebPage> page(new StationWebPage(config, simulated));
  if (const auto failed = page->server_.Start(*address)) {
    error = "the web page: " + *failed;
    return nullptr;
  }
  page->address_ = *address;
  page->address_.port = page->server_.Port();
  web::LiveFeed& feed = page->feed_;
  station.AddTickObserver([&feed](platform::Micros utc, const TickReport& report,
                                  const analysis::Dopplergram& picture) {
    feed.Publish(0, WebTickOf(utc, report, picture));
  });
  return page;
}

std::string StationWebPage::Address() const {
  const bool six = address_.host.find(':') != std::string::npos;
  return "http://" + (six ? "[" + address_.host + "]" : address_.host) + ":" +
         std::to_string(address_.port) + "/";
}

}  // namespace station
