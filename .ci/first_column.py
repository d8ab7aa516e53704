#!/usr/bin/env python3
"""Says whether a screenshot of tirnak's window shows the dopplergram's first column: some
dark pixel at the picture's left edge, above its baseline. The dopplergram is the bottom 237
rows of the window; before its first column it is white there.
Usage: first_column.py SHOT.png   (exit 0: drawn, 1: not drawn, 2: not a readable PNG)"""
import struct
import sys
import zlib

PICTURE_ROWS = 237   # the dopplergram's height [px]
ABOVE_BASELINE = 200  # rows from its top that hold columns, clear of the baseline and marks
EDGE_COLUMNS = 3      # the first columns drawn [px]
DARK = 160            # a level below this on any channel is ink, not the white background


def read_png(path):
    data = open(path, "rb").read()
    if data[:8] != b"\x89PNG\r\n\x1a\n":
        raise ValueError("not a PNG file")
    pos, idat, header = 8, b"", None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            header = struct.unpack(">IIBBBBB", body)
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    width, height, depth, colour, _, _, interlace = header
    channels = {2: 3, 6: 4}.get(colour)
    if depth != 8 or channels is None or interlace:
        raise ValueError("only 8-bit RGB or RGBA, not interlaced")
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        kind, line = raw[y * (stride + 1)], bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if kind == 1:
                line[i] = (line[i] + a) & 255
            elif kind == 2:
                line[i] = (line[i] + b) & 255
            elif kind == 3:
                line[i] = (line[i] + (a + b) // 2) & 255
            elif kind == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 255
        rows.append(line)
        prev = line
    return width, height, channels, rows


def main():
    try:
        width, height, channels, rows = read_png(sys.argv[1])
    except (OSError, ValueError, zlib.error, TypeError, IndexError) as e:
        print(f"{sys.argv[1]}: {e}", file=sys.stderr)
        return 2
    top = height - PICTURE_ROWS
    if top < 0:
        print(f"{sys.argv[1]}: {width}x{height} is smaller than the window", file=sys.stderr)
        return 2
    for y in range(top, top + ABOVE_BASELINE):
        for x in range(EDGE_COLUMNS):
            pixel = rows[y][x * channels:x * channels + 3]
            if min(pixel) < DARK:
                print(f"first column drawn: dark pixel at {x},{y - top} of the dopplergram")
                return 0
    print("no column in the dopplergram's first pixels", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main())
