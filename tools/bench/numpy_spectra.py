#!/usr/bin/python3
"""The reference for render_bench: the spectra of a raw log's ticks with numpy.

Reads the log (3-byte big-endian words, I then Q), takes the frame of 256 samples that each
tick of 1.25 s sees at 100 samples/s (the 256 latest, zeros before the first), scales them as
the tick does ((s + 0.5) / 4096), applies the same periodic Hann window and a blocked 256-point
FFT, and turns the power into log power (log10 P - 4). Prints the best CPU time of a few runs.
Usage: numpy_spectra.py LOG [RUNS]
"""
import sys
import time

import numpy as np

BINS = 256
SAMPLES_PER_TICK = 125  # 100 samples/s, a tick every 1.25 s
BLOCK = 4096  # frames per FFT call


def spectra(path):
    raw = np.fromfile(path, dtype=np.uint8)
    raw = raw[: len(raw) // 6 * 6].reshape(-1, 3).astype(np.int32)
    words = (raw[:, 0] << 16) | (raw[:, 1] << 8) | raw[:, 2]
    words = np.where(words >= 1 << 23, words - (1 << 24), words)
    return spectra_of(((words[0::2] + 0.5) + 1j * (words[1::2] + 0.5)) / 4096.0)


def spectra_of(samples):
    """The log power of each tick over samples already scaled as the tick scales them."""
    samples = np.concatenate([np.full(BINS, 0.5 / 4096 * (1 + 1j)), samples])
    ticks = (len(samples) - BINS) // SAMPLES_PER_TICK
    window = 0.5 * (1.0 - np.cos(np.arange(BINS) * 2.0 * np.pi / BINS))
    # Tick t (from 1) ends with sample 125 t: in the padded samples its frame starts at 125 t.
    frames = np.lib.stride_tricks.sliding_window_view(samples, BINS)[SAMPLES_PER_TICK::SAMPLES_PER_TICK][:ticks]
    out = np.empty((ticks, BINS))
    for start in range(0, ticks, BLOCK):
        spectrum = np.fft.fft(frames[start : start + BLOCK] * window, axis=1)
        power = spectrum.real**2 + spectrum.imag**2
        with np.errstate(divide="ignore"):
            out[start : start + BLOCK] = np.log10(power) - 4.0
    return out


def main():
    path = sys.argv[1]
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    best = None
    for _ in range(runs):
        t0 = time.process_time()
        result = spectra(path)
        elapsed = time.process_time() - t0
        best = elapsed if best is None else min(best, elapsed)
    print(f"{best:.4f} {result.shape[0]}")


if __name__ == "__main__":
    main()
