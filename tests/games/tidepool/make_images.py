# Writes the tidepool game's two images: sand.png, the 16 x 16 tile the pool's quad shows (warm
# stripes), and noise.png, the 16 x 16 pattern its shader samples on the second stage.
import struct
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write(name, pixel):
    rows = b""
    for y in range(16):
        rows += b"\0"
        for x in range(16):
            rows += bytes(pixel(x, y))
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 16, 16, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
    with open(name, "wb") as f:
        f.write(png)


write("sand.png", lambda x, y: (230, 200 - 8 * ((x + y) % 4), 140, 255))
# A fixed hash, so the pattern is the same on every machine.
write("noise.png", lambda x, y: ((x * 73 + y * 151 + x * y * 29) % 256,) * 3 + (255,))
