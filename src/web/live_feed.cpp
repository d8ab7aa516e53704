/*
 * Keeps the latest ticks of each channel in bounded queues and turns them into JSON, a picture and
 * numbered Server-Sent Events frames. Publish is the way in: it formats a frame, then under the
 * one mutex updates the channel and appends the frame to a stream shared by all channels. Readers
 * of that state take the same mutex and get strings or images of their own. A reader follows the
 * stream by passing the last number it saw to EventsAfter; Close ends the waits from then on.
 */
#include "live_feed.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstdio>

namespace web {
namespace {

// A number as JSON takes it, whatever the process's locale; null for what JSON cannot hold.
std::string Number(double value, int decimals) {
  if (!std::isfinite(value)) return "null";
  char text[64];
  const auto result =
      std::to_chars(text, text + sizeof text, value, std::chars_format::fixed, decimals);
  // A value too long for the buffer, such as 1e300 in fixed notation, also becomes null.
  return result.ec == std::errc{} ? std::string(text, result.ptr) : "null";
}

std::string Base64(const std::vector<std::uint8_t>& bytes) {
  static constexpr char kDigits[] =
      "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  out.reserve((bytes.size() + 2) / 3 * 4);
  for (std::size_t i = 0; i < bytes.size(); i += 3) {
    // Three bytes make 24 bits, cut into four digits of 6 bits; missing bytes count as zero and
    // their digits become '='. The single byte 0x4D gives n = 0x4D0000, digits 19 and 16, thus
    // "TQ==".
    const std::uint32_t n = (std::uint32_t{bytes[i]} << 16) |
                            (i + 1 < bytes.size() ? std::uint32_t{bytes[i + 1]} << 8 : 0) |
                            (i + 2 < bytes.size() ? std::uint32_t{bytes[i + 2]} : 0);
    out += kDigits[(n >> 18) & 63];
    out += kDigits[(n >> 12) & 63];
    out += i + 1 < bytes.size() ? kDigits[(n >> 6) & 63] : '=';
    out += i + 2 < bytes.size() ? kDigits[n & 63] : '=';
  }
  return out;
}

std::string OptionalNumber(const std::optional<double>& value, int decimals) {
  return value ? Number(*value, decimals) : "null";
}

// Leaves the object without its closing brace: Publish and StationJson each add it, and Publish
// also cuts the opening one to put its own fields in front.
std::string TickJson(const TickColumn& tick) {
  std::string trace = "[";
  for (std::size_t i = 0; i < tick.trace.size(); ++i) {
    if (i) trace += ',';
    trace += Number(tick.trace[i], 2);
  }
  trace += ']';
  return "{\"utc\":" + std::to_string(tick.utc / 1000) + ",\"valid\":" +
         (tick.peakValid ? "true" : "false") + ",\"frequency\":" +
         Number(tick.peakFrequency, 6) + ",\"level\":" + Number(tick.peakLevel, 2) +
         ",\"trace\":" + trace;
}

}  // namespace

std::string JsonString(const std::string& text) {
  std::string out = "\"";
  // Unsigned, or the bytes of UTF-8 text above 0x7f could count as negative and be escaped one by
  // one; as it is they pass unchanged.
  for (const unsigned char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += static_cast<char>(c);
    } else if (c < 0x20 || c == 0x7f) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
      out += escaped;
    } else {
      out += static_cast<char>(c);
    }
  }
  return out + "\"";
}

// At least one event is kept: with none, EventsAfter would find every new event already dropped.
// channels_ is sized from station_, which is declared before it and so is already filled.
LiveFeed::LiveFeed(StationInfo station, std::size_t historyPoints, std::size_t streamEvents)
    : station_(std::move(station)),
      historyPoints_(historyPoints),
      streamEvents_(std::max<std::size_t>(streamEvents, 1)),
      channels_(station_.channels.size()) {}

std::optional<std::size_t> LiveFeed::ChannelIndex(const std::string& name) const {
  for (std::size_t i = 0; i < station_.channels.size(); ++i) {
    if (station_.channels[i].name == name) return i;
  }
  return std::nullopt;
}

void LiveFeed::Publish(std::size_t channel, TickColumn column) {
  if (channel >= channels_.size()) return;
  // The frame is made outside the lock: readers never wait for the JSON.
  const std::string frame = "event: tick\ndata: {\"channel\":" +
                            JsonString(station_.channels[channel].name) + ",\"grey\":\"" +
                            Base64(column.grey) + "\"," + TickJson(column).substr(1) + "}\n\n";
  std::lock_guard lock(mutex_);
  Channel& c = channels_[channel];
  if (!column.grey.empty()) c.columns.push_back(column.grey);
  if (c.columns.size() > kPictureColumns) c.columns.pop_front();
  if (column.peakValid) {
    c.peaks.push_back({column.utc, column.peakFrequency, column.peakLevel});
    while (c.peaks.size() > historyPoints_) c.peaks.pop_front();
  }
  // The pixels are already in columns, and TickJson does not write them, so last goes without.
  column.grey.clear();
  c.last = std::move(column);
  Append(frame);
}

void LiveFeed::PublishStatus(const std::string& text) {
  std::lock_guard lock(mutex_);
  // JsonString escapes line breaks; a raw one would end the frame's data line early.
  Append("event: status\ndata: {\"text\":" + JsonString(text) + "}\n\n");
}

// Needs mutex_ held by the caller. head_ and events_ change together, which keeps the newest
// frame's number equal to head_.
void LiveFeed::Append(std::string frame) {
  events_.push_back(std::move(frame));
  if (events_.size() > streamEvents_) events_.pop_front();
  ++head_;
  changed_.notify_all();
}

QImage LiveFeed::Picture(std::size_t channel) const {
  std::lock_guard lock(mutex_);
  // The tallest column sets the height and shorter ones stay white below; height 1 keeps the image
  // valid when there are no columns.
  std::size_t height = 1;
  if (channel < channels_.size()) {
    for (const auto& column : channels_[channel].columns) height = std::max(height, column.size());
  }
  QImage picture(static_cast<int>(kPictureColumns), static_cast<int>(height),
                 QImage::Format_Grayscale8);
  picture.fill(255);
  if (channel >= channels_.size()) return picture;
  int x = 0;
  for (const auto& column : channels_[channel].columns) {
    for (std::size_t y = 0; y < column.size(); ++y) {
      picture.scanLine(static_cast<int>(y))[x] = column[y];
    }
    ++x;
  }
  return picture;
}

std::string LiveFeed::StationJson() const {
  const StationInfo& s = station_;
  std::string json = "{\"callsign\":" + JsonString(s.callsign) + ",\"grid\":" +
                     JsonString(s.grid) + ",\"receiver\":" + JsonString(s.receiver) +
                     ",\"antenna\":" + JsonString(s.antenna) + ",\"frequency_standard\":" +
                     JsonString(s.frequencyStandard) + ",\"latitude\":" +
                     OptionalNumber(s.latitude, 5) + ",\"longitude\":" +
                     OptionalNumber(s.longitude, 5) + ",\"elevation\":" +
                     OptionalNumber(s.elevation, 1) + ",\"simulated\":" +
                     (s.simulated ? "true" : "false") + ",\"channels\":[";
  // station_ never changes, so the lock starts here; one hold makes the columns, last ticks and
  // head_ belong to a single moment.
  std::lock_guard lock(mutex_);
  for (std::size_t i = 0; i < s.channels.size(); ++i) {
    const ChannelInfo& c = s.channels[i];
    if (i) json += ',';
    json += "{\"name\":" + JsonString(c.name) + ",\"carrier\":" + Number(c.carrier, 3) +
            ",\"centre\":" + Number(c.centre, 3) + ",\"span\":" + Number(c.span, 3) + ",\"columns\":" +
            std::to_string(channels_[i].columns.size()) +
            ",\"last\":" + (channels_[i].last ? TickJson(*channels_[i].last) + "}" : "null") +
            "}";
  }
  return json + "],\"head\":" + std::to_string(head_) + "}";
}

std::string LiveFeed::PeaksJson(std::size_t channel) const {
  std::lock_guard lock(mutex_);
  std::string json = "{\"points\":[";
  if (channel < channels_.size()) {
    bool first = true;
    for (const PeakPoint& p : channels_[channel].peaks) {
      if (!first) json += ',';
      first = false;
      json += '[' + std::to_string(p.utc / 1000) + ',' + Number(p.frequency, 6) + ',' +
              Number(p.level, 2) + ']';
    }
  }
  return json + "]}";
}

std::uint64_t LiveFeed::Head() const {
  std::lock_guard lock(mutex_);
  return head_;
}

std::vector<std::string> LiveFeed::EventsAfter(std::uint64_t after,
                                               std::chrono::milliseconds timeout, bool& lost,
                                               std::uint64_t& newest) {
  std::unique_lock lock(mutex_);
  changed_.wait_for(lock, timeout, [&] { return closed_ || head_ > after; });
  // With 256 events kept and head_ at 300, oldest is 45: a reader at 44 gets 45 to 300, one at 43
  // has missed 44 and is lost. With no new event the result is empty.
  const std::uint64_t oldest = head_ - events_.size() + 1;  // number of events_.front()
  lost = head_ > after && after + 1 < oldest;
  newest = head_;
  std::vector<std::string> out;
  if (lost) return out;
  for (std::uint64_t n = after + 1; n <= head_; ++n) out.push_back(events_[n - oldest]);
  return out;
}

void LiveFeed::Close() {
  std::lock_guard lock(mutex_);
  closed_ = true;
  changed_.notify_all();
}

bool LiveFeed::Closed() const {
  std::lock_guard lock(mutex_);
  return closed_;
}

}  // namespace web
