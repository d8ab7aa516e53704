#pragma once
// How bytes travel on the simulated line. A byte takes 10 bit times (start, 8 data, stop)
// at the sender's rate. A receiver within 3% of the sender's rate gets it as sent. Further
// off, the receiver samples the sender's frame at the centres of its own bit times
// (bit k at (k + 0.5) of its bit times after the start edge; the line is idle, 1, after the
// sender's stop bit): a frame whose start sample is 1 or whose stop sample is 0 is dropped
// (framing error), as is one that by chance samples to the byte sent, since every frame out
// of tolerance is a bad frame; otherwise the receiver gets the sampled byte.

#include <cstdint>
#include <optional>

namespace board {

constexpr int kFrameBits = 10;
constexpr double kRateTolerance = 0.03;

// Line time of one frame [µs] at a rate [bit/s].
inline double FrameMicros(double rate) {
  return kFrameBits * 1e6 / rate;
}

bool RatesMatch(double senderRate, double receiverRate);

// What a receiver at receiverRate makes of `value` sent at senderRate; nullopt if dropped.
std::optional<std::uint8_t> ReceiveFrame(std::uint8_t value, double senderRate,
                                         double receiverRate);

}  // namespace board
