#!/usr/bin/env python3
"""Writes the room benchmark's pictures: tiles.png (16 tiles of 32 x 32 in two rows of eight) and
ball_0.png to ball_3.png (a 32 x 32 ball with soft edges whose highlight turns frame by frame)."""
import math
import struct
import zlib
from pathlib import Path


def write_png(path, width, height, pixel):
    rows = b"".join(b"\0" + bytes(c for x in range(width) for c in pixel(x, y)) for y in range(height))
    chunk = lambda kind, data: struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows, 9)) + chunk(b"IEND", b"")
    Path(path).write_bytes(png)


def tile(x, y):
    t = (y // 32) * 8 + x // 32
    u, v = x % 32, y % 32
    edge = u in (0, 31) or v in (0, 31)
    r, g, b = (40 + 13 * t) % 256, (90 + 29 * t) % 256, (160 + 47 * t) % 256
    if edge:
        r, g, b = r // 2, g // 2, b // 2
    if (u // 8 + v // 8) % 2:
        r, g, b = min(255, r + 24), min(255, g + 24), min(255, b + 24)
    return r, g, b, 255


def ball(frame):
    angle = frame * math.pi / 2
    hx, hy = 15.5 + 6 * math.cos(angle), 15.5 + 6 * math.sin(angle)

    def pixel(x, y):
        d = math.hypot(x - 15.5, y - 15.5) / 16
        a = max(0.0, min(1.0, (1 - d) * 3))
        h = max(0.0, 1 - math.hypot(x - hx, y - hy) / 10)
        return int(200 + 55 * h), int(60 + 150 * h), int(40 + 60 * h), int(255 * a)

    return pixel


here = Path(__file__).resolve().parent
write_png(here / "tiles.png", 256, 64, tile)
for f in range(4):
    write_png(here / f"ball_{f}.png", 32, 32, ball(f))
