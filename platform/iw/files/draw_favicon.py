#!/usr/bin/env python3
"""Draws the web pages' icon, a white shield with a keyhole on a blue rounded square, and writes it
as favicon.ico beside this script (PNG images of 16, 32 and 48 pixels in one ICO file).

    python3 platform/iw/files/draw_favicon.py [OUTPUT]

The icon is committed; the build compiles it in and never runs this script. The output is the same
on every run. Each pixel is sampled 8 x 8 times; partly covered edge pixels keep their coverage as
alpha.
"""

import os
import struct
import sys
import zlib

BLUE = (31, 78, 150)
WHITE = (255, 255, 255)


def in_rounded_square(x, y):
    # The unit square with corners of radius 0.2.
    r = 0.2
    cx = min(max(x, r), 1 - r)
    cy = min(max(y, r), 1 - r)
    return 0 <= x <= 1 and 0 <= y <= 1 and (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_shield(x, y):
    # Flat top from 0.22 to 0.78 at y 0.16, straight sides down to y 0.5, then a curve to the
    # point at (0.5, 0.88).
    if y < 0.16 or y > 0.88:
        return False
    if y <= 0.5:
        return 0.22 <= x <= 0.78
    t = (y - 0.5) / 0.38  # 0 at the sides' end, 1 at the point
    half = 0.28 * (1 - t * t) ** 0.5
    return abs(x - 0.5) <= half


def in_keyhole(x, y):
    head = (x - 0.5) ** 2 + (y - 0.42) ** 2 <= 0.085 ** 2
    stem = abs(x - 0.5) <= 0.04 + (y - 0.42) * 0.12 and 0.42 <= y <= 0.68
    return head or stem


def colour_at(x, y):
    if not in_rounded_square(x, y):
        return None
    if in_shield(x, y) and not in_keyhole(x, y):
        return WHITE
    return BLUE


def draw(size, samples=8):
    rows = []
    for py in range(size):
        row = bytearray()
        for px in range(size):
            acc = [0, 0, 0]
            hits = 0
            for sy in range(samples):
                for sx in range(samples):
                    c = colour_at((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size)
                    if c is None:
                        continue
                    hits += 1
                    for i in range(3):
                        acc[i] += c[i]
            if hits:
                row += bytes(round(a / hits) for a in acc) + bytes([round(255 * hits / samples ** 2)])
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def png(size, rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    raw = b"".join(b"\x00" + r for r in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def ico(images):
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    entries, data = b"", b""
    for size, blob in images:
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(blob), offset + len(data))
        data += blob
    return header + entries + data


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                              "favicon.ico")
    images = [(s, png(s, draw(s))) for s in (16, 32, 48)]
    with open(out, "wb") as f:
        f.write(ico(images))


if __name__ == "__main__":
    main()
