#!/usr/bin/python3
"""Designs the sound-file converter's filters and writes resampler_coefficients.cpp beside this
file; checks the whole chain at the rates it serves.

Run on Debian 12 with python3-numpy and python3-scipy installed:
    /usr/bin/python3 src/dsp/resampler_design.py          # design, check, write
    /usr/bin/python3 src/dsp/resampler_design.py --check  # check only
The build does not run it: the taps are kept as constants in resampler_coefficients.cpp.

The converter takes a file at any rate R >= 8000 samples/s to the board's 8000 samples/s:
  halving      while the rate is 32000 or more: a halfband that decimates by 2 (27 taps);
  rational     from the rate R' in (8000, 32000) to 16000 (skipped at 16000): a polyphase
               Kaiser-windowed sinc with 16000 / gcd phases, made when a file is opened
               (sample_rate_converter.cpp computes it with the same formula as
               rational_taps below);
  final        16000 -> 8000: an odd-length lowpass decimating by 2.
Goals over the board's band, 0..4000 Hz at the output:
  - the pass band 0..3600 Hz flat within 0.01 dB (as a codec's own anti-alias filter, which
    passes 0.45 of its rate);
  - every image (an input above 4000 Hz, or any product of a stage that lands on 0..4000 Hz)
    at least 100 dB down. Each stage is designed for 105 dB so that their sum keeps 100.
What each stage must reject, so that nothing reaches 0..4000 Hz at the output:
  halving at fs  what folds onto 0..4000: fs/2 - 4000 .. fs/2; passband 0..4000 by symmetry
                 (designed at fs = 32000, the narrowest case: passband 0.125, stopband 0.375);
  rational       everything at 12000 Hz and above (it folds at 16000 onto 0..4000); the band
                 4000..12000 it may pass lands on 4000..8000 at 16000, which the final stage
                 removes;
  final          4000..8000 Hz (it folds onto 0..4000 at 8000).
"""

import functools
import math
import os
import sys

import numpy as np
from scipy import signal

OUTPUT_RATE = 8000.0
MID_RATE = 16000.0
PASS_HZ = 3600.0
BAND_HZ = 4000.0
STAGE_DB = 105.0
# The rational stage: a windowed sinc cut off half way between the pass band and its stopband.
RATIONAL_STOP_HZ = 12000.0
RATIONAL_CUTOFF_HZ = (PASS_HZ + RATIONAL_STOP_HZ) / 2


def halfband(m, passband):
    """Halfband of 4m - 1 taps: every other tap zero, the centre 1/2."""
    g = signal.remez(2 * m, [0, 2 * passband], [1], fs=1.0, maxiter=1000)
    h = np.zeros(4 * m - 1)
    h[0::2] = g / 2
    h[2 * m - 1] = 0.5
    return h


def final_stage(n):
    h = signal.remez(n, [0, PASS_HZ, BAND_HZ, MID_RATE / 2], [1, 0], weight=[1, 60],
                     fs=MID_RATE, maxiter=1000)
    return h / np.sum(h)


def kaiser_beta(db):
    return 0.1102 * (db - 8.7)


def rational_taps_per_phase(rate):
    """Taps per phase of the rational stage from `rate`: Kaiser's length for STAGE_DB over the
    transition PASS_HZ..RATIONAL_STOP_HZ, rounded up to a multiple of 8."""
    width = (RATIONAL_STOP_HZ - PASS_HZ) / rate
    k = math.ceil((STAGE_DB - 7.95) / (14.36 * width)) + 1
    return (k + 7) // 8 * 8


def rational_taps(rate, phases):
    """Table [phase][tap] of the rational stage, as sample_rate_converter.cpp makes it: the
    output at input position i + p / phases is the sum over j of table[p][j] x[i - K/2 + 1 + j]."""
    k = rational_taps_per_phase(rate)
    p = np.arange(phases)[:, None] / phases
    j = np.arange(k)[None, :]
    tau = p + k / 2 - 1 - j  # [input samples] from the tap to the output's position
    fc = RATIONAL_CUTOFF_HZ / rate
    x = np.clip(tau / (k / 2), -1.0, 1.0)
    window = np.i0(kaiser_beta(STAGE_DB) * np.sqrt(1 - x * x)) / np.i0(kaiser_beta(STAGE_DB))
    table = 2 * fc * np.sinc(2 * fc * tau) * window
    return table / (table.sum() / phases)


def response(h, f, fs):
    """|H| of taps h at frequencies f [Hz]."""
    _, r = signal.freqz(h, worN=np.atleast_1d(f), fs=fs)
    return np.abs(r)


@functools.lru_cache(maxsize=None)
def rational_kernel(rate):
    """The rational stage's kernel from `rate` on a grid of 1/64 input samples, in time order."""
    phases = 64
    table = rational_taps(rate, phases)
    k = table.shape[1]
    # The kernel on a grid of 1/phases input samples, in time order.
    tau = (np.arange(phases)[:, None] / phases + k / 2 - 1 - np.arange(k)[None, :]).ravel()
    order = np.argsort(tau)
    return table.ravel()[order] / phases


def rational_response(rate, f):
    """|G| of the rational stage's kernel at frequencies f [Hz]."""
    return response(rational_kernel(rate), f, rate * 64)


def fold(g, fs):
    return np.abs((g + fs / 2) % fs - fs / 2)


def plan(rate):
    """Stages of the converter from `rate`: [("halve", fs), ..., ("rational", R'), "final"]."""
    if rate == OUTPUT_RATE:
        return []
    stages = []
    r = float(rate)
    while r >= 2 * MID_RATE:
        stages.append(("halve", r))
        r /= 2
    if r != MID_RATE:
        stages.append(("rational", r))
    stages.append(("final", MID_RATE))
    return stages


def chain_components(rate, f, halving, final):
    """The output components [(output Hz, gain, is the tone itself)] of an input tone at f [Hz]."""
    parts = [(f, 1.0, True)]
    for kind, fs in plan(rate):
        nxt = []
        if kind == "halve":
            for g, a, own in parts:
                nxt.append((fold(g, fs / 2), a * response(halving, g, fs)[0], own))
        elif kind == "rational":
            # Every image m fs +- g the upsampling makes, weighted by the kernel, then sampled
            # at 16000.
            for g, a, own in parts:
                images = [g] + [m * fs + s * g for m in range(1, int(3 * MID_RATE / fs) + 3)
                                for s in (-1, 1)]
                gains = rational_response(fs, np.abs(images))
                nxt += [(fold(x, MID_RATE), a * gx, own and i == 0)
                        for i, (x, gx) in enumerate(zip(images, gains))]
        else:
            for g, a, own in parts:
                nxt.append((fold(g, OUTPUT_RATE), a * response(final, g, MID_RATE)[0], own))
        parts = nxt
    return parts


def check(halving, final, rates):
    ok = True
    for rate in rates:
        worst_pass = 0.0
        worst_image = -400.0
        for f in np.linspace(0, rate / 2, 601):
            for g, a, own in chain_components(rate, f, halving, final):
                if g > BAND_HZ:
                    continue
                if own and f <= BAND_HZ:
                    if f <= PASS_HZ:
                        worst_pass = max(worst_pass, abs(20 * np.log10(a)))
                elif a > 0:
                    worst_image = max(worst_image, 20 * np.log10(a))
        good = worst_pass <= 0.01 and worst_image <= -100
        ok = ok and good
        print(f"{rate:7d} samples/s: pass band within {worst_pass:.5f} dB, "
              f"images at most {worst_image:.1f} dB{'' if good else '  <-- FAILS'}")
    return ok


def c_array(name, h):
    body = ",\n".join(f"    {v:.9e}f" for v in h)
    return f"const std::array<float, {len(h)}> {name} = {{\n{body},\n}};\n"


def main():
    halving = halfband(7, 0.125)
    final = final_stage(209)
    stop = 20 * np.log10(response(halving, np.linspace(0.375, 0.5, 2001), 1.0).max())
    print(f"halving: {len(halving)} taps, stopband {stop:.1f} dB")
    passband = 20 * np.log10(response(final, np.linspace(0, PASS_HZ, 2001), MID_RATE))
    stop = 20 * np.log10(response(final, np.linspace(BAND_HZ, MID_RATE / 2, 2001), MID_RATE).max())
    print(f"final: {len(final)} taps, pass band {passband.min():+.5f}..{passband.max():+.5f} dB, "
          f"stopband {stop:.1f} dB")
    rates = [8000, 11025, 12000, 16000, 22050, 24000, 32000, 44100, 48000, 88200, 96000,
             176400, 192000, 8001, 31999]
    if not check(halving, final, rates):
        sys.exit("the chain misses its goals")
    if "--check" in sys.argv:
        return
    text = (
        "// Generated by resampler_design.py (beside this file); edit the script, not this file.\n"
        "#include \"resampler_coefficients.h\"\n\n"
        "namespace board {\n\n"
        "// clang-format off\n"
        + c_array("kHalvingTaps", halving) + "\n"
        + c_array("kFinalTaps", final)
        + "// clang-format on\n\n"
        "}  // namespace board\n")
    out = os.path.join(os.path.dirname(os.path.abspath(__file__)), "resampler_coefficients.cpp")
    with open(out, "w") as f:
        f.write(text)
    print("wrote", out)


if __name__ == "__main__":
    main()
