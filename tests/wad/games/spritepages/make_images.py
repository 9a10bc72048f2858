#!/usr/bin/env python3
"""Writes the frames and data files of the spritepages test game. Run from this folder:
python3 make_images.py"""
import struct
import zlib


def png(w, h, opaque):
    """A w x h RGBA image, transparent black but for the pixels `opaque(x, y)` names: red, alpha 255."""
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))
    raw = b"".join(b"\x00" + b"".join(b"\xff\x00\x00\xff" if opaque(x, y) else b"\x00\x00\x00\x00"
                                      for x in range(w)) for y in range(h))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


# Two 16 x 16 frames with one opaque pixel each, at (3, 4) and at (10, 12).
write("dot_a.png", png(16, 16, lambda x, y: (x, y) == (3, 4)))
write("dot_b.png", png(16, 16, lambda x, y: (x, y) == (10, 12)))
# Four 8 x 8 frames: frame k an opaque square of k + 1 pixels a side at (1, 1).
for k in range(4):
    write(f"square_{k}.png", png(8, 8, lambda x, y, k=k: 1 <= x <= k + 1 and 1 <= y <= k + 1))
# Vector data of 6 bytes: the record after it starts 2 bytes past a word boundary.
write("vector.bin", b"VXS\x00\x01\x02")
# A skeleton block of version 1: version, a word not read, JSON 4, atlas 4, image 4, 1 x 1, then
# the three texts.
write("skeleton.bin", struct.pack("<7i", 1, 0, 4, 4, 4, 1, 1) + b"{}  " + b"atl\n" + b"img!")
