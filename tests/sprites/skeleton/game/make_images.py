#!/usr/bin/env python3
"""Writes the page images of the skeleton sprite test game. Run from this folder: python3 make_images.py"""
import struct
import zlib


def png(w, h, rgba):
    """A w x h RGBA image of one colour."""
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))
    raw = b"".join(b"\x00" + bytes(rgba) * w for _ in range(h))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


for name, w, h, rgba in (("parts.png", 16, 16, (255, 255, 255, 255)), ("one.png", 2, 2, (255, 0, 0, 255)),
                         ("two.png", 4, 4, (0, 0, 255, 255))):
    with open(name, "wb") as f:
        f.write(png(w, h, rgba))
