#!/usr/bin/python3
"""The published peak log, checked end to end as a spreadsheet user would read it.

Sound files of known carriers go through the real `quenmark render --peaks` at every scan
width; every row the program writes is taken (rows that are no measurement are left out by the
program itself), and each row's `peak_hz` is held against the carrier's true frequency at the
row's own time, `window_utc`:

  steady    a carrier 0, 1/4 and 1/2 bin off the centre in white noise at three levels: the
            rows' scatter against the Cramér–Rao bound of the samples' SNR (goal <= 1.2), and
            without noise their bias (goal <= 1e-6 bin);
  moving    noiseless sinusoidal swings and a chirp: every row against the frequency at its
            window_utc (goal <= 1e-4 bin, worst row);
  time      utc - window_utc per scan width (what the manual's table gives).

Exits 1 when a goal is missed. Usage: peak_log_check.py QUENMARK [--hours H] [--keep DIR]
"""
import argparse
import csv
import math
import os
import subprocess
import sys
import tempfile
import time
import wave
from datetime import datetime, timezone

import numpy as np

RATE = 8000            # [samples/s] the sound files'
AMPLITUDE = 16000.0    # the carrier's peak [16-bit units] without noise
NOISY_AMPLITUDE = 1000.0  # with noise: room for 4 sigma of the strongest noise
CARRIER = 1000.1       # [Hz] where the carriers sit (and swing about)
SPANS = [80.0, 40.0, 20.0, 10.0, 5.0, 2.5]
BINS = 256
START = "2026-12-24T00:00:00Z"
T0 = datetime(2026, 12, 24, tzinfo=timezone.utc).timestamp()
SCATTER_GOAL = 1.2
BIAS_GOAL = 1e-6       # [bin]
MOVING_GOAL = 1e-4     # [bin]
CHUNK = 1 << 22


def rate_of(span):
    return span * 1.25  # [samples/s] the board's output at this scan width


def write_wav(path, seconds, phase_of, sigma, seed, amplitude=AMPLITUDE):
    """16-bit mono: amplitude cos(phase_of(n)) [rad] plus white noise of sigma."""
    rng = np.random.default_rng(seed)
    total = int(seconds * RATE)
    with wave.open(path, "wb") as w:
        w.setnchannels(1)
        w.setsampwidth(2)
        w.setframerate(RATE)
        for first in range(0, total, CHUNK):
            n = np.arange(first, min(total, first + CHUNK), dtype=np.int64)
            x = amplitude * np.cos(phase_of(n))
            if sigma > 0.0:
                x += rng.normal(0.0, sigma, n.size)
            w.writeframes(np.clip(np.round(x), -32768, 32767).astype("<i2").tobytes())


def steady_phase(n):
    # CARRIER = 1000.1 Hz = 10001 / 10 Hz: the cycles n * 10001 / 80000, kept exact.
    whole = (n * 10001) % 80000
    return 2.0 * math.pi * whole / 80000.0


def swing_phase(amp, period):
    def phase(n):
        t = n / RATE
        return steady_phase(n) + amp * period * (1.0 - np.cos(2.0 * math.pi * t / period))
    return phase


def swing_truth(amp, period):
    # d/dt of the phase above / 2 pi: CARRIER + amp sin(2 pi t / period)
    return lambda t: CARRIER + amp * np.sin(2.0 * math.pi * t / period)


def chirp_phase(slope):
    def phase(n):
        t = n / RATE
        return steady_phase(n) + math.pi * slope * t * t
    return phase


def chirp_truth(slope):
    return lambda t: CARRIER + slope * t


def parse_utc(text):
    # 2026-12-24T00:00:02.269062Z
    return datetime.strptime(text, "%Y-%m-%dT%H:%M:%S.%fZ").replace(tzinfo=timezone.utc).timestamp()


def render(quenmark, wav, centre, span, workdir):
    csv_path = os.path.join(workdir, "rows.csv")
    subprocess.run([quenmark, "render", wav, "-o", os.path.join(workdir, "picture.png"),
                    "--centre", f"{centre:.9f}", "--span", f"{span:g}", "--start", START,
                    "--peaks", csv_path, "-q"], check=True)
    with open(csv_path, newline="") as f:
        rows = list(csv.DictReader(f))
    os.remove(csv_path)
    return rows


def columns(rows):
    peak = np.array([float(r["peak_hz"]) for r in rows])
    at = np.array([parse_utc(r["window_utc"]) - T0 for r in rows])
    tick = np.array([parse_utc(r["utc"]) - T0 for r in rows])
    rates = {float(r["sample_rate"]) for r in rows}
    return peak, at, tick, rates


def bound_bins(sample_snr):
    n = BINS
    return math.sqrt(6.0 / (sample_snr * n * (n * n - 1.0))) * n / (2.0 * math.pi)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("quenmark")
    parser.add_argument("--hours", type=float, default=4.0)
    args = parser.parse_args()
    seconds = args.hours * 3600.0
    met = True
    with tempfile.TemporaryDirectory() as work:
        wav = os.path.join(work, "in.wav")

        print(f"Steady carriers at {CARRIER} Hz, {args.hours:g} h a file: the rows' scatter "
              f"against the bound (goal <= {SCATTER_GOAL}) and their bias")
        print(" noise sigma | span | off [bin] | rows | bin SNR [dB] | mean error [bin] | sigma/CRB")
        # Bin SNRs of 20, 40 and 60 dB at 80 Hz, 15 dB more at 2.5 Hz.
        for sigma, seed in [(0.0, 0), (5840.0, 1), (584.0, 2), (58.4, 3)]:
            began = time.process_time()
            amplitude = NOISY_AMPLITUDE if sigma > 0.0 else AMPLITUDE
            write_wav(wav, seconds, steady_phase, sigma, seed, amplitude)
            for span in SPANS:
                bin_hz = rate_of(span) / BINS
                for off in (0.0, 0.25, 0.5):
                    rows = render(args.quenmark, wav, CARRIER - off * bin_hz, span, work)
                    peak, at, tick, rates = columns(rows)
                    if rates != {rate_of(span)} or len(rows) < 10:
                        print(f"  span {span:g}: rates {rates}, {len(rows)} rows: unexpected")
                        met = False
                        continue
                    err = (peak - CARRIER) / bin_hz
                    bias = float(np.mean(err))
                    if sigma > 0.0:
                        # The carrier's complex amplitude A/2 against the complex noise power
                        # of one output sample, sigma^2 * rate / RATE.
                        snr = (amplitude / 2.0) ** 2 / (sigma * sigma * rate_of(span) / RATE)
                        hann = 96.0 / (128.0 * 128.0)   # sum w^2 / (sum w)^2 of the Hann window
                        bin_snr = 10.0 * math.log10(snr / hann)
                        ratio = float(np.std(err)) / bound_bins(snr)
                        ok = ratio <= SCATTER_GOAL
                        print(f" {sigma:11g} | {span:4g} | {off:9.2f} | {len(rows):4d} | "
                              f"{bin_snr:12.1f} | {bias:10.2e} | {ratio:6.3f}{'' if ok else '  MISSED'}")
                    else:
                        ok = abs(bias) <= BIAS_GOAL and float(np.max(np.abs(err))) <= 10 * BIAS_GOAL
                        print(f" {'none':>11} | {span:4g} | {off:9.2f} | {len(rows):4d} | "
                              f"{'':12} | {bias:10.2e} | worst {np.max(np.abs(err)):.2e}"
                              f"{'' if ok else '  MISSED'}")
                    met = met and ok
            print(f"   ({time.process_time() - began:.1f} s CPU)")

        print("\nMoving carriers, noiseless: each row against the frequency at its window_utc "
              f"(goal <= {MOVING_GOAL:.0e} bin)")
        print(" carrier | span | rows | RMS [bin] | worst [bin] | RMS against utc [bin]")
        # Each chirp runs 0.3 bin a window, across 100 bins of its scan width from 50 below the
        # centre (so a file of 2.5 Hz takes 2.8 hours).
        cases = [("swing 1 Hz / 180 s", swing_phase(1.0, 180.0), swing_truth(1.0, 180.0), span,
                  seconds, 0.0) for span in SPANS[:3]]
        cases += [("swing 0.1 Hz / 1800 s", swing_phase(0.1, 1800.0), swing_truth(0.1, 1800.0),
                   span, seconds, 0.0) for span in SPANS[3:]]
        for span in SPANS:
            bin_hz = rate_of(span) / BINS
            slope = 0.3 * bin_hz * rate_of(span) / BINS  # [Hz/s]
            cases.append(("chirp 0.3 bin a window", chirp_phase(slope), chirp_truth(slope), span,
                          100.0 * bin_hz / slope, 50.0))
        offsets = {}
        for name, phase, truth, span, length, above in cases:
            write_wav(wav, length, phase, 0.0, 0)
            bin_hz = rate_of(span) / BINS
            rows = render(args.quenmark, wav, CARRIER + above * bin_hz, span, work)
            peak, at, tick, rates = columns(rows)
            err = (peak - truth(at)) / bin_hz
            against_tick = (peak - truth(tick)) / bin_hz
            rms = float(np.sqrt(np.mean(err ** 2)))
            worst = float(np.max(np.abs(err)))
            ok = worst <= MOVING_GOAL
            met = met and ok
            offsets[span] = sorted({round(float(d), 6) for d in tick - at})
            print(f" {name:22} | {span:4g} | {len(rows):5d} | {rms:9.2e} | {worst:11.2e} | "
                  f"{np.sqrt(np.mean(against_tick ** 2)):9.2e}{'' if ok else '  MISSED'}")

        print("\nutc - window_utc [s] per scan width (the rows' own)")
        for span in SPANS:
            seen = offsets.get(span, [])
            if seen:
                print(f"  {span:4g} Hz: {seen[0]:.6f} to {seen[-1]:.6f} ({len(seen)} values)")
    print("\nall goals met" if met else "\ngoal MISSED")
    return 0 if met else 1


if __name__ == "__main__":
    sys.exit(main())
