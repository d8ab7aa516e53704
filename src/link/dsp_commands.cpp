#include "dsp_commands.h"

#include <cmath>

namespace dsplink {
namespace {

constexpr std::uint8_t kValueMask = 0x3F;
constexpr std::uint8_t kLastFrequencyGroup = 0x40;
constexpr std::uint8_t kScanWidth = 0x80;
constexpr std::uint8_t kInputGain = 0xC0;

}  // namespace

std::int32_t PhaseIncrement(double f) {
  const double p = f / kOscillatorRate * kPhaseSteps;
  // Out-of-range or NaN input must not reach an undefined conversion; only the low 24
  // bits are sent, so reduce first. std::nearbyint rounds half to even in the default mode.
  if (!std::isfinite(p)) return 0;
  const double reduced = std::fmod(std::nearbyint(p), 4294967296.0);
  const auto wrapped = static_cast<std::int64_t>(reduced);
  return static_cast<std::int32_t>(static_cast<std::uint32_t>(wrapped));
}

double TunedFrequency(double f) {
  if (!(f > 0.0 && f < kOscillatorRate / 2.0)) return f;
  return PhaseIncrement(f) * kOscillatorRate / kPhaseSteps;
}

std::array<std::uint8_t, 4> FrequencyCommand(double f) {
  const auto p = static_cast<std::uint32_t>(PhaseIncrement(f));
  return {static_cast<std::uint8_t>((p >> 18) & kValueMask),
          static_cast<std::uint8_t>((p >> 12) & kValueMask),
          static_cast<std::uint8_t>((p >> 6) & kValueMask),
          static_cast<std::uint8_t>(kLastFrequencyGroup | (p & kValueMask))};
}

std::uint8_t ScanWidthCommand(int code) {
  return static_cast<std::uint8_t>(kScanWidth | (code & kValueMask));
}

std::uint8_t InputGainCommand(int gain) {
  return static_cast<std::uint8_t>(kInputGain | (gain & kValueMask));
}

}  // namespace dsplink
