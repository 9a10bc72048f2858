#!/usr/bin/env python3
"""Writes the texture pages of the texpages and badpage test games: a PNG, a QOI and a qoz2 page,
the PNG file of the dynamic group's texture, and a PNG cut short. Every pixel follows Pixel(), which
tests/wad/TexturePagesGameTest.cpp computes again. Run from this folder: python3 make_images.py"""
import bz2
import struct
import zlib


def pixel(seed, x, y):
    return ((x * 37 + seed * 11) & 255, (y * 53 + seed * 7) & 255,
            ((x + y) * 29 + seed) & 255, (255 - x * 13 - y * 5 - seed) & 255)


def rows(seed, w, h):
    return [[pixel(seed, x, y) for x in range(w)] for y in range(h)]


def png(seed, w, h):
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))
    raw = b"".join(b"\x00" + bytes(c for p in row for c in p) for row in rows(seed, w, h))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def qoi(seed, w, h):
    # Every pixel as a full RGBA op: plain, and enough for any reader of the format.
    body = b"".join(b"\xff" + bytes(p) for row in rows(seed, w, h) for p in row)
    return b"qoif" + struct.pack(">IIBB", w, h, 4, 0) + body + b"\x00" * 7 + b"\x01"


def qoz2(seed, w, h):
    inner = qoi(seed, w, h)
    return b"qoz2" + struct.pack("<HHI", w & 0xFFFF, h & 0xFFFF, len(inner)) + bz2.compress(inner, 9)


def write(path, data):
    with open(path, "wb") as f:
        f.write(data)


write("page_png.png", png(1, 8, 6))
write("page_qoi.qoi", qoi(2, 5, 7))
write("page_qoz2.qoz2", qoz2(3, 6, 4))
write("dyn/Levels_0.png", png(4, 4, 4))
write("../badpage/page_cut.png", png(5, 8, 6)[:60])
