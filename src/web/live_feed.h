#pragma once
// What the station's web page shows, handed over by the station's loop after each tick and read
// by the server's threads: each channel's last dopplergram columns, its last trace and peak, the
// valid peaks of the last hours, and a numbered stream of tick events for the pages that follow
// it live. Publishing never waits for a reader; a reader that falls too far behind the stream
// loses its place and is dropped.

#include <QImage>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace web {

struct ChannelInfo {
  std::string name;       // [A-Za-z0-9_-], as in the station's folders and the page's addresses
  std::string directory;  // the channel's folder under the output directory ("" for the root)
  double carrier = 0;     // [Hz] radio frequency of the band's centre (0 when not known)
  double centre = 0;      // [Hz] the window's centre frequency
  double span = 0;        // [Hz] the window's width
};

struct StationInfo {
  std::string callsign, grid, receiver, antenna, frequencyStandard;
  std::optional<double> latitude, longitude, elevation;  // [°] [°] [m]
  bool simulated = false;  // the port is the simulated board
  std::vector<ChannelInfo> channels;
};

// One tick of one channel.
struct TickColumn {
  std::int64_t utc = 0;             // [µs since 1970] the tick's time
  std::vector<std::uint8_t> grey;   // the new dopplergram column, top row first (0 black); none
                                    // when the tick drew none
  std::vector<float> trace;         // [B] log power of each bin, lowest frequency first
  bool peakValid = false;           // the peak is a measurement (a full window of fresh samples)
  double peakFrequency = 0;         // [Hz]
  double peakLevel = 0;             // [dB]
};

struct PeakPoint {
  std::int64_t utc;  // [µs since 1970]
  double frequency;  // [Hz]
  double level;      // [dB]
};

inline constexpr std::size_t kPictureColumns = 632;                       // as the window's
inline constexpr std::size_t kHistoryPoints = 6 * 3600 * 1000 / 1250;     // six hours of ticks
inline constexpr std::size_t kStreamEvents = 256;                         // events kept for readers

class LiveFeed {
 public:
  explicit LiveFeed(StationInfo station, std::size_t historyPoints = kHistoryPoints,
                    std::size_t streamEvents = kStreamEvents);

  const StationInfo& Station() const { return station_; }
  // The channel's index, by name; nothing for a name the station does not have.
  std::optional<std::size_t> ChannelIndex(const std::string& name) const;

  // A tick of channel `channel` (ignored for an index out of range).
  void Publish(std::size_t channel, TickColumn column);
  // The port is lost or back: a status event to every page.
  void PublishStatus(const std::string& text);

  // The channel's last columns as a grey picture, the oldest at the left, as the station draws it.
  QImage Picture(std::size_t channel) const;
  // The station, its channels and each channel's last tick, as JSON.
  std::string StationJson() const;
  // The channel's valid peaks of the last hours, as JSON.
  std::string PeaksJson(std::size_t channel) const;

  // The number of the newest event (0 before the first).
  std::uint64_t Head() const;
  // Waits up to `timeout` for events after `after` and returns their texts (Server-Sent Events
  // frames). `lost` is set when events after `after` have already been dropped.
  std::vector<std::string> EventsAfter(std::uint64_t after, std::chrono::milliseconds timeout,
                                       bool& lost, std::uint64_t& newest);
  // Wakes every waiting reader for good (the server stops).
  void Close();
  bool Closed() const;

 private:
  struct Channel {
    std::deque<std::vector<std::uint8_t>> columns;
    std::deque<PeakPoint> peaks;
    std::optional<TickColumn> last;
  };
  void Append(std::string frame);

  const StationInfo station_;
  const std::size_t historyPoints_;
  const std::size_t streamEvents_;
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Channel> channels_;
  std::deque<std::string> events_;  // events head_ − size + 1 .. head_
  std::uint64_t head_ = 0;
  bool closed_ = false;
};

// A JSON string literal of `text` (control bytes escaped).
std::string JsonString(const std::string& text);

}  // namespace web
