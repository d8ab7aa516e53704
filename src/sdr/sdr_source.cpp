/*
 * Turns key=value settings into receiver options and feeds one receiver channel to a board as its
 * signal. Parsing stops at the first bad value, with the reason in `error`, and keys it does not
 * know become device arguments. A source keeps its own buffer between the receiver and the board:
 * Ready refills it from the receiver, and Read only drains it. Begin therefore comes first, then
 * Ready before each Read that is to see new samples.
 */
#include "sdr_source.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <sstream>

namespace sdr {

namespace {

// The whole text must be a finite number: "2.4e6" passes, while "2.4M" stops at the M and fails.
// `value` may have been written even when the result is false.
bool ParseNumber(const std::string& text, double& value) {
  const char* end = text.data() + text.size();
  const auto [ptr, ec] = std::from_chars(text.data(), end, value);
  return ec == std::errc() && ptr == end && std::isfinite(value);
}

std::vector<std::string> Split(const std::string& text, char separator) {
  std::vector<std::string> parts;
  std::istringstream in(text);
  std::string part;
  while (std::getline(in, part, separator)) parts.push_back(part);
  return parts;
}

}  // namespace

bool IsReceiverKey(const std::string& key) {
  return key == "rf" || key == "rate" || key == "gain" || key == "ppm" || key == "antenna" ||
         key == "channel";
}

bool ParseReceiverOptions(const std::vector<std::pair<std::string, std::string>>& items,
                          ReceiverOptions& options, std::string& error) {
  // A dial of 0 Hz is accepted and is also the default, so the value alone cannot tell whether rf
  // was given.
  bool haveRf = false;
  for (const auto& [key, value] : items) {
    if (key == "rf") {
      if (!ParseNumber(value, options.rf) || options.rf < 0) {
        error = "SDR: bad rf '" + value + "' (the dial frequency in Hz, e.g. rf=9999000)";
        return false;
      }
      haveRf = true;
    } else if (key == "rate") {
      if (!ParseNumber(value, options.rate) || options.rate < kMinRate || options.rate > kMaxRate) {
        error = "SDR: bad rate '" + value + "' (samples/s, 48000 to 10000000)";
        return false;
      }
    } else if (key == "gain") {
      // A later gain replaces an earlier one entirely, whichever of the three forms either used.
      options.agc = false;
      options.gain.reset();
      options.gains.clear();
      double db = 0;
      if (value == "agc") {
        options.agc = true;
      } else if (ParseNumber(value, db)) {
        options.gain = db;
      } else {
        // "LNA:10/VGA:20.5" gives the pairs (LNA, 10) and (VGA, 20.5); an item without a colon, a
        // name or a number fails the whole value.
        for (const std::string& item : Split(value, '/')) {
          const auto colon = item.find(':');
          if (colon == std::string::npos || colon == 0 || !ParseNumber(item.substr(colon + 1), db)) {
            error = "SDR: bad gain '" + value + "' (dB, agc, or NAME:DB[/NAME:DB...])";
            return false;
          }
          options.gains.emplace_back(item.substr(0, colon), db);
        }
      }
    } else if (key == "ppm") {
      if (!ParseNumber(value, options.ppm) || std::abs(options.ppm) > kMaxPpm) {
        error = "SDR: bad ppm '" + value + "' (parts per million, -10000 to 10000)";
        return false;
      }
    } else if (key == "antenna") {
      if (value.empty()) {
        error = "SDR: antenna= needs a name";
        return false;
      }
      options.antenna = value;
    } else if (key == "channel") {
      double n = 0;
      // Range and wholeness are checked while n is still a double, so the cast below is exact and
      // the subtraction cannot wrap: channel=1 becomes index 0.
      if (!ParseNumber(value, n) || n < 1 || n > 64 || n != std::floor(n)) {
        error = "SDR: bad channel '" + value + "' (1 for the first)";
        return false;
      }
      options.channel = static_cast<std::size_t>(n) - 1;
    } else {
      options.deviceArgs[key] = value;
    }
  }
  if (!haveRf) {
    error = "SDR: rf= is missing (the dial frequency in Hz: the band is rf .. rf + 4000 Hz)";
    return false;
  }
  return true;
}

std::unique_ptr<SdrSource> SdrSource::Open(const ReceiverOptions& options, Report report,
                                           std::string& error) {
  auto receiver = SdrReceiver::Open(options, std::move(report), error);
  if (!receiver) return nullptr;
  return std::unique_ptr<SdrSource>(new SdrSource(std::move(receiver), 0));
}

std::unique_ptr<SdrSource> SdrSource::OnChannel(std::shared_ptr<SdrReceiver> receiver,
                                                std::size_t channel) {
  return std::unique_ptr<SdrSource>(new SdrSource(std::move(receiver), channel));
}

void SdrSource::Begin(platform::Micros /*t*/) {
  // What came in before the board's program ran is not the board's to hear.
  receiver_->Begin(channel_);
  fifo_.clear();
  fifoStart_ = 0;
}

std::optional<std::size_t> SdrSource::Ready(platform::Micros /*t*/) {
  // Rewinding only when every sample has been read avoids shifting unread ones; buffer and index
  // must be reset together.
  if (fifoStart_ == fifo_.size()) {
    fifo_.clear();
    fifoStart_ = 0;
  }
  receiver_->Take(fifo_, channel_);
  return fifo_.size() - fifoStart_;
}

// Missing samples are filled with zeros: with 3 left and n = 5, it copies 3, writes 2 zeros and
// advances by 3.
void SdrSource::Read(double* out, std::size_t n) {
  const std::size_t have = std::min(n, fifo_.size() - fifoStart_);
  std::copy_n(fifo_.begin() + static_cast<std::ptrdiff_t>(fifoStart_), have, out);
  std::fill(out + have, out + n, 0.0);
  fifoStart_ += have;
}

}  // namespace sdr
