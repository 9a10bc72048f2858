#!/usr/bin/env python3
"""wadcheck.py must notice the faults it exists for: hand-made files, each with one fault."""

import os
import struct
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import wadcheck  # noqa: E402


def u32(*values):
    return b"".join(struct.pack("<I", v & 0xFFFFFFFF) for v in values)


def strg(*texts):
    return u32(len(texts)) + b"".join(u32(len(t)) + t + b"\0" for t in texts)


def build(chunks, align=16):
    """FORM, then each (tag, payload) at the next multiple of `align`, padding counted in the chunk before."""
    body = bytearray(b"FORM" + u32(0))
    last_size_at = None
    for tag, payload in chunks:
        while len(body) % align:
            body.append(0)
        if last_size_at is not None:
            struct.pack_into("<I", body, last_size_at, len(body) - last_size_at - 4)
        body += tag.encode() + u32(0)
        last_size_at = len(body) - 4
        body += payload
    if last_size_at is not None:
        struct.pack_into("<I", body, last_size_at, len(body) - last_size_at - 4)
    struct.pack_into("<I", body, 4, len(body) - 8)
    return bytes(body)


# RREF at 16 (payload 24..42, record at 32), STRG at 48 (payload at 56, first entry at 60).
def rref(name_ref, record=32, count=1):
    return u32(count, record, name_ref) + b"\0\0" + u32(0)


GOOD = build([("RREF", rref(60)), ("STRG", strg(b"obj"))])

CASES = [
    ("a sound file", GOOD, None),
    ("an empty game", build([("STRG", strg())]), None),
    ("a header only", b"FORM" + u32(0), None),
    ("a short file", b"FORM", "fewer than its 8-byte header"),
    ("a wrong size word", GOOD[:4] + u32(len(GOOD)) + GOOD[8:], "the header's size word"),
    ("a chunk past the end", GOOD[:-1], "the header's size word"),
    ("a payload past the end", b"FORM" + u32(16) + b"\0" * 8 + b"STRG" + u32(9), "run past the end of the file"),
    ("a chunk header past the end", b"FORM" + u32(12) + b"\0" * 8 + b"STRG", "chunk header at 16 runs past"),
    ("a misaligned chunk", b"FORM" + u32(12) + b"STRG" + u32(4) + u32(0), "is not aligned to 16"),
    ("a TXTR aligned to 16 only", build([("TXTR", u32(0)), ("TXTR", u32(0))]), "TXTR at 32 is not aligned to 128"),
    ("unsorted strings", build([("STRG", strg(b"b", b"a"))]), "not after the one before it"),
    ("a string twice", build([("STRG", strg(b"a", b"a"))]), "not after the one before it"),
    ("a string without its zero byte", build([("STRG", u32(1, 1) + b"ab")]), "does not end in a zero byte"),
    ("bytes after the strings", build([("STRG", strg(b"a") + b"\0")]), "bytes after the last entry"),
    ("a string reference between entries", build([("RREF", rref(61)), ("STRG", strg(b"obj"))]), "no STRG entry"),
    ("a string reference and no STRG", build([("RREF", rref(60))]), "no STRG entry"),
    ("a record outside its chunk", build([("RREF", rref(60, record=4)), ("STRG", strg(b"obj"))]),
     "does not lie inside the chunk"),
    ("a count longer than the chunk", build([("RREF", rref(60, count=1000)), ("STRG", strg(b"obj"))]),
     "longer than the chunk"),
    ("STRG before another chunk", build([("STRG", strg()), ("RREF", u32(0))]), "STRG is not the last chunk"),
    ("an options record of version 3",
     build([("OPTN", u32(1, 32, 3, 0, 0, 0, 0, 0, 4, 0)), ("STRG", strg())]), "version 3"),
    ("a TAGS chunk of version 2", build([("TAGS", u32(2, 0, 0)), ("STRG", strg())]), "version 2"),
    ("an object whose events run past its chunk", build([("OBJT", u32(1, 32, 0, 0xFFFFFFFF, 0, 1, 1000)),
                                                          ("STRG", strg())]), "claims 1000 events"),
]


def main():
    failures = 0
    for name, data, expected in CASES:
        game = wadcheck.Game(data)
        game.check()
        problems = "\n".join(game.problems)
        if expected is None:
            ok = not game.problems
        else:
            ok = expected in problems
        if not ok:
            failures += 1
            print(f"FAIL {name}: expected {expected!r}, got {game.problems!r}")
        else:
            print(f"ok   {name}")
    print(f"{len(CASES) - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
