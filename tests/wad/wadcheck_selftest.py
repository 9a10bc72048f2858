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
    """FORM, then each (tag, payload) at the next multiple of `align` (128 for TXTR), padding counted in
    the chunk before."""
    body = bytearray(b"FORM" + u32(0))
    last_size_at = None
    for tag, payload in chunks:
        while len(body) % (128 if tag == "TXTR" and align == 16 else align):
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


def strings_at_fallback():
    return 300 + 4 + len(b"default") + 1


GOOD = build([("RREF", rref(60)), ("STRG", strg(b"obj"))])


def texture_game():
    """TPAG, TXTR, TGIN and EMBI. Chunks start at: TPAG 16 (payload 24), TXTR 128 (payload 136),
    TGIN 176 (payload 184), EMBI 256 (payload 264), STRG 288 (payload 296)."""
    page = u32(1, 32) + u32(0, 0, 0, 0, 0, 7)  # one 24-byte entry at 32, texture id 7 at +20
    # TXTR: one record at 144 whose PNG starts at 164.
    txtr = u32(1, 144) + u32(7, 0, 0, 0, 164) + b"\x89PNG\r\n\x1a\n"
    # TGIN: version 1, one group at 196: three strings, load type 0, texture list at 220, asset
    # lists at 228; one asset list at 236: kind "sprite", one name.
    strings = {}
    at = 300
    for text in [b"default", b"fallbacktexture", b"spr_a", b"sprite"]:
        strings[text] = at
        at += 4 + len(text) + 1
    tgin = (u32(1, 1, 196) + u32(strings[b"default"], 0, 0, 0, 220, 228) + u32(1, 7) + u32(1, 236) +
            u32(strings[b"sprite"], 1, strings[b"spr_a"]))
    embi = u32(1, 272) + u32(strings[b"fallbacktexture"], 32)
    return build([("TPAG", page), ("TXTR", txtr), ("TGIN", tgin), ("EMBI", embi),
                  ("STRG", strg(*sorted(strings)))])


TEXTURES_DUMP = """chunks: TPAG TXTR TGIN EMBI STRG
chunk TPAG: 1 entries
  [0] page (0, 0) 0x0 at (0, 0) crop 0x0 of 0x0 texture 7
chunk TXTR: 1 textures
  [0] id 7 flags 0x0 format 0 (PNG) image PNG in the file
chunk TGIN: version 1, 1 groups
  [0] name 'default' directory None compress None loadType 0 textures [7]
      'sprite': ['spr_a']
chunk EMBI: 1 images
  [0] 'fallbacktexture' page entry of texture 7
chunk STRG: 4 strings
  'default'
  'fallbacktexture'
  'spr_a'
  'sprite'
"""

def room_game(views=0, gap=0):
    """A ROOM chunk at 16 (payload 24) with one record at 32: `views` view records, no instances, one
    layer of type 5 placed `gap` bytes after where the game's cursor expects it."""
    header = u32(1, 32) + u32(0, 0xFFFFFFFF, 64, 48, 0, 0)
    cursor = 56 + 4 + 4 * views
    view_block = u32(views, *[cursor + 56 * k for k in range(views)]) + u32(0) * (14 * views)
    cursor += 56 * views
    rest = u32(0)  # no instances
    layer_at = cursor + 4 + 4 + 4 + gap
    rest += u32(1, layer_at) + b"\0" * gap
    rest += u32(0, 1, 5) + u32(0) * 7  # the 40-byte header of a layer of type 5
    rest += u32(4, 0) + u32(4, 0)  # the layer's and the room's component lists
    return build([("ROOM", header + view_block + rest), ("STRG", strg())])


def sound_game(kind, index, waveform=None):
    """One sound of group 0 (SOND at 16, its record at 32), one empty AGRP slot (at 80) and, when
    given, an AUDO of one waveform (at 96, its entry at 112) that claims `waveform` bytes."""
    sond = u32(1, 32) + u32(0, kind, 0, 0, 0) + struct.pack("<ff", 1, 0) + u32(0, index) + struct.pack("<f", 0)
    chunks = [("SOND", sond), ("AGRP", u32(1, 0))]
    if waveform is not None:
        chunks.append(("AUDO", u32(1, 112) + u32(waveform) + b"RIFF"))
    return build(chunks + [("STRG", strg())])


CASES = [
    ("a sound and its waveform", sound_game(101, 0, 4), None),
    ("a streamed sound with a waveform", sound_game(100, 3), "is streamed but names waveform 3"),
    ("a sound of an unknown kind", sound_game(7, -1), "which game files do not carry"),
    ("a waveform past its chunk", sound_game(101, 0, 1000), "the 1000 bytes of AUDO waveform 0"),
    ("a sound whose waveform has no AUDO", sound_game(102, 0), "has no AUDO chunk"),
    ("a room without a name", room_game(views=2), "has no name"),
    ("a room of nine views", room_game(views=9), "has 9 views"),
    ("a layer away from the room's cursor", room_game(gap=4), "where the game's cursor is at"),
    ("a sound file", GOOD, None),
    ("an empty game", build([("STRG", strg())]), None),
    ("a header only", b"FORM" + u32(0), None),
    ("a short file", b"FORM", "fewer than its 8-byte header"),
    ("a wrong size word", GOOD[:4] + u32(len(GOOD)) + GOOD[8:], "the header's size word"),
    ("a chunk past the end", GOOD[:-1], "the header's size word"),
    ("a payload past the end", b"FORM" + u32(16) + b"\0" * 8 + b"STRG" + u32(9), "run past the end of the file"),
    ("a chunk header past the end", b"FORM" + u32(12) + b"\0" * 8 + b"STRG", "chunk header at 16 runs past"),
    ("a misaligned chunk", b"FORM" + u32(12) + b"STRG" + u32(4) + u32(0), "is not aligned to 16"),
    ("a TXTR aligned to 8 only", build([("TXTR", u32(0))], align=8), "TXTR at 8 is not aligned to 128"),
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
    ("a TXTR image that is no PNG", texture_game().replace(b"\x89PNG", b"\x89GIF"), "no PNG signature"),
    ("an EMBI entry outside TPAG", texture_game().replace(u32(strings_at_fallback(), 32), u32(strings_at_fallback(), 8)),
     "which is no TPAG entry"),
    ("a TGIN group of version 2", texture_game().replace(u32(1, 1, 196), u32(2, 1, 196)), "version 2"),
    ("a TAGS chunk of version 2", build([("TAGS", u32(2, 0, 0)), ("STRG", strg())]), "version 2"),
    ("an object whose events run past its chunk", build([("OBJT", u32(1, 32, 0, 0xFFFFFFFF, 0, 1, 1000)),
                                                          ("STRG", strg())]), "claims 1000 events"),
]


def main():
    failures = 0
    game = wadcheck.Game(texture_game())
    game.check()
    dump = "".join(line + "\n" for line in game.lines)
    if game.problems or dump != TEXTURES_DUMP:
        failures += 1
        print(f"FAIL the texture chunks: {game.problems!r}\n{dump}")
    else:
        print("ok   the texture chunks")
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
    print(f"{len(CASES) + 1 - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
