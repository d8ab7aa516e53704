#!/usr/bin/env python3
"""Writes tirnak.cld.txt, the description of the stand-in for the board's DSP program.

The words are placeholders with the shape of the real thing: a reset vector, a code block,
the identification block the simulated board looks for, FIR coefficients in X, a sine table
in Y, filter state in L, a cleared X buffer (a repeat block) and a reserved Y buffer.
Run: python3 make_tirnak_description.py > tirnak.cld.txt
"""
import math

FRACTION = 0x7FFFFF  # 24-bit fractional full scale


def frac(x):
    return round(max(-1.0, min(1.0, x)) * FRACTION) & 0xFFFFFF


def rows(words, per_row=8):
    for i in range(0, len(words), per_row):
        print(" ".join(f"{w:06X}" for w in words[i:i + per_row]))


print("# tirnak.cld: stand-in for the board's DSP program (written by make_tirnak_description.py)")
print("start 0040")
print()
print("section vectors P 0000")
rows([0x0C0040, 0x000000])
print()
print("section text P 0040")
seed = 0x2C5
code = []
for _ in range(192):
    seed = (seed * 1103515245 + 12345) & 0x7FFFFFFF
    code.append((seed >> 7) & 0xFFFFFF)
rows(code)
print()
print("# identification block: 'TIR' 'NAK' 'DSP', version 1.0")
print("section ident P 0FF0")
rows([0x544952, 0x4E414B, 0x445350, 0x010000])
print()
print("section coeffs X 0000")
taps = 64
coeffs = []
for i in range(taps):
    t = i - (taps - 1) / 2
    sinc = 1.0 if t == 0 else math.sin(math.pi * t / 8) / (math.pi * t / 8)
    window = 0.54 - 0.46 * math.cos(2 * math.pi * i / (taps - 1))
    coeffs.append(frac(sinc * window / 8))
rows(coeffs)
print()
print("section sine Y 0100")
rows([frac(math.sin(2 * math.pi * i / 256)) for i in range(256)])
print()
print("section state L 0020")
rows([0x000000, 0x000000, 0x400000, 0x000000, 0x000000, 0x400000, 0x7FFFFF, 0x800000,
      0x000001, 0x000002, 0x000003, 0x000004, 0x100000, 0x200000, 0x000000, 0x000000])
print()
print("section clear X 0200 repeat 128")
rows([0x000000])
print()
print("section buffer Y 0400 reserve 512")
