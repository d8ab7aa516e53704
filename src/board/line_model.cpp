#include "line_model.h"

#include <cmath>

namespace board {

bool RatesMatch(double senderRate, double receiverRate) {
  // The small slack keeps an exact 3% (1236 against 1200) inside despite rounding.
  return std::fabs(senderRate / receiverRate - 1.0) <= kRateTolerance + 1e-12;
}

std::optional<std::uint8_t> ReceiveFrame(std::uint8_t value, double senderRate,
                                         double receiverRate) {
  if (RatesMatch(senderRate, receiverRate)) return value;
  const double stretch = senderRate / receiverRate;  // sender bits per receiver bit
  auto level = [&](int k) {
    const double position = (k + 0.5) * stretch;
    if (position >= kFrameBits - 1) return 1;  // stop bit, then idle line
    const int bit = static_cast<int>(position);
    return bit == 0 ? 0 : (value >> (bit - 1)) & 1;
  };
  if (level(0) != 0 || level(kFrameBits - 1) != 1) return std::nullopt;
  std::uint8_t sampled = 0;
  for (int k = 1; k <= 8; ++k) sampled = static_cast<std::uint8_t>(sampled | (level(k) << (k - 1)));
  if (sampled == value) return std::nullopt;
  return sampled;
}

}  // namespace board
