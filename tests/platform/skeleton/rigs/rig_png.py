#!/usr/bin/env python3
"""Writes rig.png, the 64 x 64 page of rig.atlas: each region a flat colour of its own with a
dark one-pixel border, the rest transparent."""
import struct
import zlib

REGIONS = {  # name: (x, y, w, h, rgba), as in rig.atlas
    "upper": (0, 0, 32, 8, (220, 60, 60, 255)),
    "lower": (0, 8, 32, 8, (60, 160, 220, 255)),
    "skin": (32, 0, 32, 32, (80, 200, 90, 255)),
    "square": (0, 32, 32, 32, (230, 200, 60, 255)),
}


def main():
    size = 64
    pixels = [[(0, 0, 0, 0)] * size for _ in range(size)]
    for x0, y0, w, h, colour in REGIONS.values():
        for y in range(y0, y0 + h):
            for x in range(x0, x0 + w):
                edge = x in (x0, x0 + w - 1) or y in (y0, y0 + h - 1)
                pixels[y][x] = (40, 40, 40, 255) if edge else colour
    raw = b"".join(b"\0" + b"".join(bytes(p) for p in row) for row in pixels)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    with open(__file__.replace("rig_png.py", "rig.png"), "wb") as out:
        out.write(png)


if __name__ == "__main__":
    main()
