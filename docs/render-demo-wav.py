#!/usr/bin/env python3
"""Writes the sound file behind the README's render picture: 20 minutes at 8000 samples/s of
two carriers near 1000 Hz, one swinging slowly in frequency and fading, one drifting, over a
noise floor. Usage: render-demo-wav.py OUT.wav"""
import array
import math
import random
import sys
import wave

RATE = 8000
SECONDS = 20 * 60


def main():
    random.seed(15)
    out = wave.open(sys.argv[1], "wb")
    out.setnchannels(1)
    out.setsampwidth(2)
    out.setframerate(RATE)
    phase1 = phase2 = 0.0
    block = array.array("h")
    for n in range(RATE * SECONDS):
        t = n / RATE
        f1 = 1008.0 + 14.0 * math.sin(2 * math.pi * t / 700.0)
        f2 = 985.0 + 0.004 * t
        phase1 += 2 * math.pi * f1 / RATE
        phase2 += 2 * math.pi * f2 / RATE
        a1 = 0.05 * (0.55 + 0.45 * math.sin(2 * math.pi * t / 230.0))
        v = a1 * math.sin(phase1) + 0.01 * math.sin(phase2) + random.gauss(0.0, 0.004)
        block.append(max(-32767, min(32767, int(v * 32767))))
        if len(block) >= 65536:
            out.writeframes(block.tobytes())
            block = array.array("h")
    out.writeframes(block.tobytes())
    out.close()


if __name__ == "__main__":
    main()
