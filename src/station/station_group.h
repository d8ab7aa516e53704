#pragma once
// Several stations in one loop: the channels of one receiver, each its own Station (its own
// instrument, files and pictures under <output>/NAME/), taking turns so that none waits for
// another's port. SIGHUP reopens every channel's files; a stop shuts every one down.

#include <string>
#include <vector>

#include "station.h"

namespace station {

struct StationChannel {
  std::string name;
  double carrierHz = 0;  // [Hz] at RF: the channel's dial plus its centre
  Station* station = nullptr;
};

class StationGroup {
 public:
  // The station must outlive the group.
  void Add(std::string name, double carrierHz, Station& station);
  // Every station's Start; false as soon as one cannot start (its line is on its err).
  bool Start();
  // Turns until flags.stop, then shuts every station down.
  void Run(StationSignals& flags);
  // Turns until the clock reaches `until` [µs] (tests).
  void RunUntil(platform::Micros until, platform::Clock& clock, StationSignals& flags);
  void Shutdown();

  // The channels in the file's order (the web page shows them).
  const std::vector<StationChannel>& channels() const { return channels_; }

 private:
  void Turn(StationSignals& flags);
  std::vector<StationChannel> channels_;
};

}  // namespace station
