#!/usr/bin/env python3
"""Writes the images of the vectors test game. Run from this folder: python3 make_images.py"""
import struct
import zlib


def png(w, h, colour):
    """A w x h RGBA image whose pixel (x, y) is colour(x, y), four bytes."""
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))
    raw = b"".join(b"\x00" + b"".join(bytes(colour(x, y)) for x in range(w)) for y in range(h))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


# 2 x 2: red, green / blue, half-transparent white.
write("quad.png", png(2, 2, lambda x, y: [(255, 0, 0, 255), (0, 255, 0, 255), (0, 0, 255, 255),
                                          (255, 255, 255, 128)][y * 2 + x]))
# 3 x 2 in two colours: its palette rows are 4 bytes apart.
write("stripes.png", png(3, 2, lambda x, y: (255, 255, 0, 255) if x == 1 else (0, 0, 0, 255)))
# A page image for the version-8 sprite.
write("page.png", png(4, 4, lambda x, y: (0, 128, 255, 255)))
# A 4 x 2 JPEG (cjpeg, from libjpeg's tools) and a PNG whose alpha channel becomes its alpha plane.
import subprocess
ppm = b"P6 4 2 255\n" + bytes([200, 100, 50] * 8)
write("photo.jpg", subprocess.run(["cjpeg", "-quality", "90"], input=ppm, capture_output=True, check=True).stdout)
write("photo_alpha.png", png(4, 2, lambda x, y: (0, 0, 0, 60 * x + 10 * y)))
