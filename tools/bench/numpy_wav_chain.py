#!/usr/bin/python3
"""The reference for render_bench's sound-file figure: the whole chain of a WAV render with
numpy and scipy, on the same taps.

  file       16-bit PCM, one channel, read in blocks (np.fromfile) and scaled to float32;
  converter  the same stages as src/dsp/sample_rate_converter.cpp, from resampler_design.py's
             plan and taps: halving halfbands, the polyphase stage (its table as a
             prototype for upfirdn's up/down), the final lowpass; float32 as in C++;
  front end  the 24-bit oscillator's mix, the 26-tap first stage by 5, halfband A 3 + code
             times, halfband B, scaling and rounding to words (complex128);
  spectra    each tick's 256-point windowed FFT and log power (numpy_spectra.py's).
Each filter is scipy.signal.upfirdn over the block with the history it needs in front, so
the work is that of a streaming filter. Prints the CPU time and the number of ticks.
Usage: numpy_wav_chain.py WAV CENTRE_HZ CODE DSP_DIR
"""
import importlib.util
import os
from fractions import Fraction
from math import gcd
import re
import sys
import time

import numpy as np
from scipy import signal

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import numpy_spectra  # noqa: E402

BLOCK = 1 << 22  # [input samples] per file read


def load_module(path, name):
    spec = importlib.util.spec_from_file_location(name, path)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def taps_from(path, name):
    text = open(path).read()
    body = re.search(name + r" = \{(.*?)\};", text, re.S).group(1)
    return np.array([float(v.rstrip("f")) for v in re.findall(r"[-+0-9.e]+f?", body)])


class Stream:
    """upfirdn(h, x, up, down) on a stream: keeps the history the next block needs."""

    def __init__(self, h, up, down, dtype):
        self.h = np.asarray(h, dtype=dtype)
        self.up, self.down = up, down
        # History: whole periods of `down` inputs covering the filter's span.
        span = -(-(len(h) - 1) // up)
        self.keep = -(-span // down) * down
        self.hist = None
        self.pending = np.zeros(0, dtype=dtype)

    def process(self, x):
        x = np.concatenate([self.pending, x])
        usable = len(x) // self.down * self.down  # whole periods only
        self.pending = x[usable:]
        x = x[:usable]
        if self.hist is None:
            self.hist = np.zeros(self.keep, dtype=x.dtype)
        ext = np.concatenate([self.hist, x])
        y = signal.upfirdn(self.h, ext, self.up, self.down)
        first = self.keep * self.up // self.down
        self.hist = ext[len(ext) - self.keep:]
        return y[first:first + len(x) * self.up // self.down]


def converter(rate, design, dsp_dir):
    halving = taps_from(os.path.join(dsp_dir, "resampler_coefficients.cpp"), "kHalvingTaps")
    final = taps_from(os.path.join(dsp_dir, "resampler_coefficients.cpp"), "kFinalTaps")
    stages = []
    for kind, fs in design.plan(rate):
        if kind == "halve":
            stages.append(Stream(halving, 1, 2, np.float32))
        elif kind == "rational":
            rate_q = Fraction(fs)  # exact: a whole rate halved
            num, den = rate_q.numerator, rate_q.denominator
            g = gcd(num, int(design.MID_RATE) * den)
            up, down = int(design.MID_RATE) * den // g, num // g
            table = design.rational_taps(fs, up)
            k = table.shape[1]
            # The prototype in time order at `up` times the rate: each output meets one
            # phase's taps, as in C++.
            tau = (np.arange(up)[:, None] / up + k / 2 - 1 - np.arange(k)[None, :]).ravel()
            proto = table.ravel()[np.argsort(tau)]
            stages.append(Stream(proto, up, down, np.float32))
        else:
            stages.append(Stream(final, 1, 2, np.float32))
    return stages


class FrontEnd:
    def __init__(self, centre, code, dsp_dir):
        path = os.path.join(dsp_dir, "filter_coefficients.cpp")
        self.step = int(round(centre / 8000.0 * (1 << 24))) & 0xFFFFFF
        self.phase = 0
        first = taps_from(path, "kFirstStageTaps")
        hb_a = taps_from(path, "kHalfbandATaps")
        hb_b = taps_from(path, "kHalfbandBTaps")
        self.stages = [Stream(first, 1, 5, np.complex128)]
        self.stages += [Stream(hb_a, 1, 2, np.complex128) for _ in range(3 + code)]
        self.stages.append(Stream(hb_b, 1, 2, np.complex128))
        self.scale = 2.0 * 524288.0

    def process(self, x):
        n = np.arange(len(x), dtype=np.int64)
        phase = (self.phase + n * self.step) & 0xFFFFFF
        self.phase = int((self.phase + len(x) * self.step) & 0xFFFFFF)
        y = x * np.exp(-2j * np.pi * phase / float(1 << 24))
        for s in self.stages:
            y = s.process(y)
        y = y * self.scale
        re = np.clip(np.rint(y.real), -(1 << 23), (1 << 23) - 1)
        im = np.clip(np.rint(y.imag), -(1 << 23), (1 << 23) - 1)
        return re + 1j * im


def wav_data(path):
    """(rate, offset of the samples, count) of a 16-bit mono PCM WAV, or of its 64-bit form
    RF64 (whose ds64 chunk holds the data's size)."""
    with open(path, "rb") as f:
        head = f.read(12)
        assert head[:4] in (b"RIFF", b"RF64") and head[8:12] == b"WAVE", "not a WAV file"
        rate = None
        data64 = None
        while True:
            chunk = f.read(8)
            name, size = chunk[:4], int.from_bytes(chunk[4:8], "little")
            if name == b"ds64":
                ds64 = f.read(size)
                data64 = int.from_bytes(ds64[8:16], "little")
            elif name == b"data" and data64 is not None and size == 0xFFFFFFFF:
                return rate, f.tell(), data64 // 2
            elif name == b"fmt ":
                fmt = f.read(size)
                channels = int.from_bytes(fmt[2:4], "little")
                rate = int.from_bytes(fmt[4:8], "little")
                bits = int.from_bytes(fmt[14:16], "little")
                assert channels == 1 and bits == 16, "16-bit mono only"
            elif name == b"data":
                return rate, f.tell(), size // 2
            else:
                f.seek(size + (size & 1), 1)


def chain(path, centre, code, dsp_dir):
    design = load_module(os.path.join(dsp_dir, "resampler_design.py"), "resampler_design")
    rate, offset, count = wav_data(path)
    stages = converter(rate, design, dsp_dir)
    front = FrontEnd(centre, code, dsp_dir)
    words = []
    with open(path, "rb") as f:
        f.seek(offset)
        done = 0
        while done < count:
            n = min(BLOCK, count - done)
            x = np.fromfile(f, dtype="<i2", count=n).astype(np.float32) * np.float32(1 / 32768)
            done += n
            for s in stages:
                x = s.process(x)
            words.append(front.process(np.clip(x, -1, 1).astype(np.float64)))
    w = np.concatenate(words)
    samples = ((w.real + 0.5) + 1j * (w.imag + 0.5)) / 4096.0
    return numpy_spectra.spectra_of(samples)


def main():
    path, centre, code, dsp_dir = sys.argv[1], float(sys.argv[2]), int(sys.argv[3]), sys.argv[4]
    t0 = time.process_time()
    result = chain(path, centre, code, dsp_dir)
    print(f"{time.process_time() - t0:.3f} {result.shape[0]}")


if __name__ == "__main__":
    main()
