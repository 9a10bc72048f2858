#!/usr/bin/env python3
"""Writes the rig's atlas page, one colour. Run from this folder: python3 make_image.py"""
import struct
import zlib


def png(w, h, rgba):
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))
    raw = b"".join(b"\x00" + bytes(rgba) * w for _ in range(h))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


with open("rig.png", "wb") as f:
    f.write(png(32, 32, (0, 160, 80, 255)))
