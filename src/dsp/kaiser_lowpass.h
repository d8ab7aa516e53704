#pragma once
// Linear-phase lowpass taps by the Kaiser window method, designed when a filter is built so
// that any rate gets its own: the stopband attenuation sets the window's shape and, with the
// transition width, the length.

#include <vector>

namespace dsp {

// Odd-length taps passing [0, passHz] and attenuating from stopHz on by at least
// attenuationDb, at `rate` [samples/s], scaled to `gain` at 0 Hz. `lengthMultiple`: the length
// less one is made a multiple of 2 × lengthMultiple (so the delay is whole samples of a rate
// lengthMultiple times lower).
std::vector<double> KaiserLowpass(double rate, double passHz, double stopHz, double attenuationDb,
                                  double gain = 1.0, int lengthMultiple = 1);

}  // namespace dsp
