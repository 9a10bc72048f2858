#!/usr/bin/env python3
"""Writes the garden game's PNG images and WAV sounds (run once; the files are kept beside the project)."""
import math
import os
import random
import struct
import wave
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
CLEAR = (0, 0, 0, 0)


def write_png(name, width, height, pixel):
    rows = b"".join(b"\0" + b"".join(bytes(pixel(x, y)) for x in range(width)) for y in range(height))
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)
    header = struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0)
    with open(os.path.join(HERE, name), "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(rows, 9)) +
                chunk(b"IEND", b""))


def write_wav(name, rate, samples):
    with wave.open(os.path.join(HERE, name), "wb") as f:
        f.setnchannels(1)
        f.setsampwidth(2)
        f.setframerate(rate)
        f.writeframes(b"".join(struct.pack("<h", max(-32767, min(32767, int(s * 32767)))) for s in samples))


def gardener(x, y):
    # 12 x 12: a round straw hat over a face, a blue shirt.
    dx, dy = x - 5.5, y - 5.5
    if y <= 3 and abs(dx) <= 5.5 - (3 - y):
        return (230, 200, 90, 255)
    if 4 <= y <= 7 and 3 <= x <= 8:
        return (0, 0, 0, 255) if y == 5 and x in (4, 7) else (245, 205, 165, 255)
    if y >= 8 and abs(dx) <= 4.5:
        return (60, 100, 220, 255)
    return CLEAR


def firefly(frame):
    # 8 x 8: a glowing dot whose halo breathes with the frame.
    def pixel(x, y):
        d = math.hypot(x - 3.5, y - 3.5)
        if d <= 1.6:
            return (255, 255, 180, 255)
        if d <= (2.8 if frame == 0 else 3.8):
            return (190, 255, 60, 170)
        return CLEAR
    return pixel


def wasp(frame):
    # 12 x 12: a striped body with wings that flap with the frame.
    def pixel(x, y):
        if abs((x - 5.5) / 5.5) ** 2 + abs((y - 7) / 3.5) ** 2 <= 1:
            return (30, 20, 10, 255) if x % 4 < 2 else (250, 200, 20, 255)
        wing_y = 2 if frame == 0 else 1
        if wing_y <= y <= wing_y + 2 and (2 <= x <= 4 or 7 <= x <= 9):
            return (220, 235, 255, 200)
        return CLEAR
    return pixel


def hedge(x, y):
    shade = (x * 7 + y * 13 + (x * y) % 5) % 30
    if x in (0, 15) or y in (0, 15):
        return (20, 70 + shade // 2, 30, 255)
    return (30, 110 + shade, 45, 255)


def grass(x, y):
    # Grass at night: dark, with a lighter blade here and there.
    blade = (x * 5 + y * 11) % 17 == 0
    return (40, 90, 50, 255) if blade else (20, 55 + (x + y) % 3 * 3, 35, 255)


def images():
    write_png("gardener.png", 12, 12, gardener)
    for frame in range(2):
        write_png(f"firefly_{frame}.png", 8, 8, firefly(frame))
        write_png(f"wasp_{frame}.png", 12, 12, wasp(frame))
    write_png("hedge.png", 16, 16, hedge)
    write_png("grass.png", 32, 32, grass)


def tone(freq, seconds, rate, volume=0.5, slide=0.0):
    out = []
    phase = 0.0
    n = int(seconds * rate)
    for i in range(n):
        t = i / n
        phase += 2 * math.pi * (freq + slide * t) / rate
        envelope = min(1.0, i / (0.005 * rate)) * (1 - t)
        out.append(volume * envelope * math.sin(phase))
    return out


def sounds():
    rate = 22050
    # A rising chirp when a firefly is caught.
    write_wav("catch.wav", rate, tone(880, 0.12, rate, 0.6, 880))
    # A falling buzz, sawtooth and noise, when a wasp stings.
    rng = random.Random(7)
    n = int(0.3 * rate)
    buzz = []
    for i in range(n):
        t = i / n
        saw = ((i * (220 - 120 * t) / rate) % 1.0) * 2 - 1
        buzz.append(0.45 * (1 - t) * (0.8 * saw + 0.2 * (rng.random() * 2 - 1)))
    write_wav("sting.wav", rate, buzz)
    # Four notes up when the garden is cleared.
    fanfare = []
    for freq in (523.25, 659.25, 783.99, 1046.5):
        fanfare += tone(freq, 0.15, rate, 0.5)
    write_wav("fanfare.wav", rate, fanfare)
    # The night's loop: a soft two-chord pad of whole cycles, so it loops without a click.
    rate = 11025
    seconds = 4
    pad = []
    for i in range(rate * seconds):
        t = i / rate
        chord = (220.0, 275.0, 330.0) if t < seconds / 2 else (196.0, 247.5, 293.66)
        swell = 0.5 - 0.5 * math.cos(2 * math.pi * t / (seconds / 2))
        pad.append(0.12 * swell * sum(math.sin(2 * math.pi * f * t) for f in chord))
    write_wav("night.wav", rate, pad)


if __name__ == "__main__":
    images()
    sounds()
