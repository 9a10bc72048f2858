#!/usr/bin/env python3
"""Writes the valley game's PNG images (run once; the images are kept beside the project)."""
import struct
import zlib


def write_png(path, width, height, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) +
                chunk(b"IEND", b""))


CLEAR = (0, 0, 0, 0)


def hiker(body, frame):
    # 16 x 24: a head, a body in the hiker's colour and legs that swing with the frame.
    def pixel(x, y):
        if 5 <= x <= 10 and 1 <= y <= 6:
            return (240, 200, 160, 255)
        if 4 <= x <= 11 and 7 <= y <= 15:
            return body + (255,)
        swing = (0, 1, 2, 1)[frame]
        if 16 <= y <= 23 and (x == 5 - swing + (y - 16) // 4 or x == 10 + swing - (y - 16) // 4):
            return (60, 40, 30, 255)
        return CLEAR
    return pixel


def tree(x, y):
    if 13 <= x <= 18 and y >= 32:
        return (110, 70, 40, 255)
    dx, dy = x - 15.5, y - 16
    if dx * dx + dy * dy <= 15 * 15:
        return (30, 120 + (x * 3 + y * 5) % 40, 40, 255)
    return CLEAR


def flag(frame):
    def pixel(x, y):
        if x == 1:
            return (200, 200, 200, 255)
        wave = (0, 1, 2, 1)[frame]
        if 2 <= x <= 14 and 1 + wave * (x % 2) <= y <= 8 + wave * (x % 2):
            return (220, 40, 40, 255) if (x + frame) % 4 < 2 else (240, 220, 40, 255)
        return CLEAR
    return pixel


def sky(x, y):
    cloud = (x - 10) ** 2 + 4 * (y - 12) ** 2 <= 40 or (x - 18) ** 2 + 4 * (y - 10) ** 2 <= 30
    return (250, 250, 255, 255) if cloud else (90 + y, 150 + y, 230, 255)


def tiles(x, y):
    # 4 x 4 tiles of 16 x 16; tile 0 empty. Each tile is lopsided so that turns and mirrors show.
    t = (y // 16) * 4 + x // 16
    u, v = x % 16, y % 16
    if t == 0:
        return CLEAR
    hue = ((t * 53) % 200 + 40, (t * 97) % 200 + 40, (t * 151) % 200 + 40, 255)
    if u < 4 and v < 8:  # a marker in the top-left corner
        return (255, 255, 255, 255)
    if v >= 12 or u >= 12 - t % 4:
        return hue
    return (hue[0] // 2, hue[1] // 2, hue[2] // 2, 255)


for i in range(4):
    write_png(f"red_hiker_{i}.png", 16, 24, hiker((200, 40, 40), i))
    write_png(f"blue_hiker_{i}.png", 16, 24, hiker((40, 80, 220), i))
    write_png(f"flag_{i}.png", 16, 16, flag(i))
write_png("tree.png", 32, 48, tree)
write_png("sky.png", 32, 32, sky)
write_png("tiles.png", 64, 64, tiles)
