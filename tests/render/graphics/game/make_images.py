#!/usr/bin/env python3
"""Writes the frames of the graphics test game. Run from this folder: python3 make_images.py"""
import struct
import zlib


def png(w, h, pixel):
    """A w x h RGBA image whose pixel (x, y) is the (r, g, b, a) tuple `pixel(x, y)` gives."""
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))
    raw = b"".join(b"\x00" + b"".join(bytes(pixel(x, y)) for x in range(w)) for y in range(h))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


# Three opaque 8 x 8 frames: red, green, blue.
for k, colour in enumerate([(255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255)]):
    write(f"frame_{k}.png", png(8, 8, lambda x, y, c=colour: c))
# A 32 x 32 panel whose every pixel differs from the others.
write("panel.png", png(32, 32, lambda x, y: (x * 8, y * 8, (x * 3 + y * 5) & 255, 255)))
