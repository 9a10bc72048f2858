# Writes flag.png, the 8 x 8 pennant of the lookout game's marker posts (yellow with a blue edge).
import struct
import zlib


def chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


rows = b""
for y in range(8):
    rows += b"\0"
    for x in range(8):
        if x > 7 - abs(y - 3.5) * 2:
            rows += bytes((0, 0, 0, 0))
        elif x == 0 or y in (0, 7):
            rows += bytes((20, 40, 200, 255))
        else:
            rows += bytes((250, 220, 30, 255))
png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", 8, 8, 8, 6, 0, 0, 0))
png += chunk(b"IDAT", zlib.compress(rows)) + chunk(b"IEND", b"")
with open("flag.png", "wb") as f:
    f.write(png)
