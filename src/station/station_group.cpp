#include "station_group.h"

#include <utility>

namespace station {
namespace {

// [µs] the longest one station waits for its instrument in a turn: every port is served
// several times a second, well within what a board's line buffers.
constexpr platform::Micros kTurnWait = 20'000;

}  // namespace

void StationGroup::Add(std::string name, double carrierHz, Station& station) {
  channels_.push_back({std::move(name), carrierHz, &station});
}

bool StationGroup::Start() {
  for (StationChannel& c : channels_)
    if (!c.station->Start()) return false;
  return true;
}

void StationGroup::Turn(StationSignals& flags) {
  // One reopen for all; each station sees only its turn.
  if (flags.reopen.exchange(false))
    for (StationChannel& c : channels_) c.station->ReopenFiles();
  StationSignals turn;
  for (StationChannel& c : channels_) c.station->StepFor(turn, kTurnWait);
}

void StationGroup::Run(StationSignals& flags) {
  while (!flags.stop) Turn(flags);
  Shutdown();
}

void StationGroup::RunUntil(platform::Micros until, platform::Clock& clock, StationSignals& flags) {
  while (clock.Now() < until && !flags.stop) Turn(flags);
}

void StationGroup::Shutdown() {
  for (StationChannel& c : channels_) c.station->Shutdown();
}

}  // namespace station
