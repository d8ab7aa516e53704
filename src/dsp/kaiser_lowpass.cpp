/*
 * Designs a lowpass by multiplying an ideal sinc response by a Kaiser window, whose shape comes
 * from the attenuation and whose length also depends on the transition width, then scales the taps
 * to the wanted gain.
 */
#include "kaiser_lowpass.h"

#include <cmath>
#include <stdexcept>

namespace dsp {
namespace {

// The zeroth-order modified Bessel function of the first kind, by its series.
double BesselI0(double x) {
  double sum = 1.0, term = 1.0;
  for (int k = 1; k < 64; ++k) {
    term *= (x / (2.0 * k)) * (x / (2.0 * k));
    sum += term;
    // Terms this small no longer change a double sum.
    if (term < sum * 1e-17) break;
  }
  return sum;
}

}  // namespace

std::vector<double> KaiserLowpass(double rate, double passHz, double stopHz, double attenuationDb, double gain,
                                  int lengthMultiple) {
  // Written as negated comparisons so that a NaN rate or edge is refused too.
  if (!(rate > 0) || !(passHz >= 0) || !(stopHz > passHz) || !(stopHz <= rate / 2) || lengthMultiple < 1)
    throw std::invalid_argument("lowpass edges out of range");
  const double beta = attenuationDb > 50 ? 0.1102 * (attenuationDb - 8.7)
                                         : 0.5842 * std::pow(attenuationDb - 21, 0.4) + 0.07886 * (attenuationDb - 21);
  const double transition = 2 * M_PI * (stopHz - passHz) / rate;
  int half = static_cast<int>(std::ceil((attenuationDb - 8) / (2.285 * transition) / 2));
  // Rounds up, so the filter never gets shorter than estimated. At rate 1 with edges 0.225 and
  // 0.275 and 80 dB, half is 51 and the length 103; a lengthMultiple of 5 makes them 55 and 111.
  half = ((half + lengthMultiple - 1) / lengthMultiple) * lengthMultiple;
  const int length = 2 * half + 1;
  const double cutoff = (passHz + stopHz) / 2 / rate;  // [cycles per sample]
  std::vector<double> taps(static_cast<std::size_t>(length));
  double sum = 0;
  for (int n = 0; n < length; ++n) {
    const double m = n - half;
    const double sinc = m == 0 ? 2 * cutoff : std::sin(2 * M_PI * cutoff * m) / (M_PI * m);
    const double r = m / half;
    const double window = BesselI0(beta * std::sqrt(std::max(0.0, 1 - r * r))) / BesselI0(beta);
    taps[static_cast<std::size_t>(n)] = sinc * window;
    sum += taps[static_cast<std::size_t>(n)];
  }
  // Windowing shifts the gain at 0 Hz, which is the sum of the taps, so it is set here.
  for (double& t : taps) t *= gain / sum;
  return taps;
}

}  // namespace dsp
