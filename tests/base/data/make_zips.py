#!/usr/bin/env python3
"""Writes the zip archives of the unzip tests into the folder given as the only argument."""
import os
import struct
import sys
import zipfile

out = sys.argv[1]
os.makedirs(out, exist_ok=True)

# Sub-folders, folder entries, an empty file and a deflated file.
with zipfile.ZipFile(os.path.join(out, "tree.zip"), "w", zipfile.ZIP_DEFLATED) as z:
    z.writestr("top.txt", "top level\n")
    z.writestr(zipfile.ZipInfo("levels/"), "")
    z.writestr("levels/one.dat", b"\x00\x01\x02" * 1000)
    z.writestr("levels/deeper/two.txt", "two\n")
    z.writestr("empty.txt", "")

# Entries that try to leave the destination, beside ones that stay.
with zipfile.ZipFile(os.path.join(out, "climbing.zip"), "w") as z:
    z.writestr("ok.txt", "ok")
    z.writestr("../evil.txt", "evil")
    z.writestr("/abs.txt", "abs")
    z.writestr("sub/../../evil2.txt", "evil")
    z.writestr("sub\\..\\..\\evil3.txt", "evil")
    z.writestr("inner/../fine.txt", "fine")


def declare_size(path, name, size):
    """Rewrites the uncompressed size of entry `name` in its local header and directory record."""
    data = bytearray(open(path, "rb").read())
    encoded = name.encode()
    local = data.find(b"PK\x03\x04")
    while local >= 0:
        name_len = struct.unpack_from("<H", data, local + 26)[0]
        if data[local + 30:local + 30 + name_len] == encoded:
            struct.pack_into("<I", data, local + 22, size)
        local = data.find(b"PK\x03\x04", local + 4)
    central = data.find(b"PK\x01\x02")
    while central >= 0:
        name_len = struct.unpack_from("<H", data, central + 28)[0]
        if data[central + 46:central + 46 + name_len] == encoded:
            struct.pack_into("<I", data, central + 24, size)
        central = data.find(b"PK\x01\x02", central + 4)
    open(path, "wb").write(bytes(data))


# Entries whose headers declare 1 MiB (within the unzip limit) while they hold 10 bytes, stored
# and deflated, beside a sound entry.
bomb = os.path.join(out, "bomb.zip")
with zipfile.ZipFile(bomb, "w") as z:
    z.writestr("stored.bin", b"0123456789")
    z.writestr(zipfile.ZipInfo("deflated.bin"), b"0123456789", compress_type=zipfile.ZIP_DEFLATED)
    z.writestr("sound.txt", "sound")
declare_size(bomb, "stored.bin", 1 << 20)
declare_size(bomb, "deflated.bin", 1 << 20)

# About 80 KB that expand to 80 MiB: two entries of 40 MiB of zeros, each below the 64 MiB floor
# of the unzip limit but over it together, after a small entry.
with zipfile.ZipFile(os.path.join(out, "expands.zip"), "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    z.writestr("first.txt", "first")
    zeros = bytes(40 << 20)
    z.writestr("zeros/a.bin", zeros)
    z.writestr("zeros/b.bin", zeros)

# The same expansion declared as 10 bytes an entry: the headers lie, the bytes do not.
understated = os.path.join(out, "understated.zip")
with zipfile.ZipFile(understated, "w", zipfile.ZIP_DEFLATED, compresslevel=9) as z:
    z.writestr("first.txt", "first")
    z.writestr("zeros/a.bin", zeros)
    z.writestr("zeros/b.bin", zeros)
declare_size(understated, "zeros/a.bin", 10)
declare_size(understated, "zeros/b.bin", 10)

open(os.path.join(out, "not-a-zip.zip"), "wb").write(b"this is no archive")
