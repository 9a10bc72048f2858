#!/usr/bin/env python3
"""Runs the savegame game in a save area of its own and reads back what it saved with Python's own
struct, hashlib, zlib, base64 and json: the record's fields, the digests and base64 text the game
printed, the asynchronous group's copies, the compressed copy and the secure-saved progress.

Usage: check_files.py <korvel> <game.wad> <work folder>
"""
import base64
import hashlib
import json
import os
import pathlib
import re
import shutil
import struct
import subprocess
import sys
import zlib


def fail(message):
    print(f"check_files: {message}", file=sys.stderr)
    sys.exit(1)


def expect(condition, message):
    if not condition:
        fail(message)


def printed(transcript, label):
    """The text after "<label> " on the transcript line that starts with it."""
    match = re.search(rf"^{re.escape(label)} (.*)$", transcript, re.MULTILINE)
    expect(match, f"no line '{label} ...' in the transcript")
    return match.group(1)


def check_record(record):
    head = struct.Struct("<BbHhIiefd?")
    expect(len(record) == 47, f"record.bin holds {len(record)} bytes, not 47")
    fields = head.unpack_from(record, 0)
    expect(fields == (200, -100, 60000, -30000, 4000000, -2000000000, 1.5, 3.25, 0.1, True),
           f"record fields {fields}")
    at = head.size
    end = record.index(b"\0", at)
    expect(record[at:end].decode("utf-8") == "h\u00e9llo", f"record string {record[at:end]!r}")
    at = end + 1
    (big,) = struct.unpack_from("<Q", record, at)
    expect(big == 1099511627781, f"record u64 {big}")
    expect(record[at + 8:] == b"end", f"record text {record[at + 8:]!r}")


def check_secure(data):
    header, body = data[:80], data[80:]
    expect(re.fullmatch(rb"[0-9a-f]{80}", header), "the secure header is not 80 hex digits")
    decoded = base64.b64decode(body, validate=True)
    expect(decoded.endswith(b"\0"), "the secure JSON text lacks its zero byte")
    text = decoded[:-1]
    expect(len(body) == 4 * ((len(text) + 1 + 2) // 3), "the secure body is not the base64 of the JSON and zero")
    progress = json.loads(text)
    expect(progress == {"player": "Ada", "level": 7, "gold": 125.5, "inventory": ["sword", "shield"]},
           f"secure progress {progress}")


def main():
    korvel, game, work = sys.argv[1:4]
    work = pathlib.Path(work)
    shutil.rmtree(work, ignore_errors=True)
    (work / "data").mkdir(parents=True)
    run = subprocess.run([korvel, f"--wad={game}", "--norendering", "--noaudio"],
                         env=dict(os.environ, LOCALAPPDATA=str(work / "data")),
                         capture_output=True, text=True, timeout=300)
    expect(run.returncode == 0, f"the game exited with {run.returncode}\n{run.stdout}\n{run.stderr}")
    transcript = run.stdout
    area = work / "data" / "SaveGame"

    record = (area / "record.bin").read_bytes()
    check_record(record)
    expect(printed(transcript, "md5") == hashlib.md5(record).hexdigest(), "buffer_md5 differs from hashlib")
    expect(printed(transcript, "sha1") == hashlib.sha1(record).hexdigest(), "buffer_sha1 differs from hashlib")
    # The runtime's CRC-32 is the complement of zlib's.
    expect(printed(transcript, "crc32") == str(zlib.crc32(record) ^ 0xFFFFFFFF), "buffer_crc32 differs from zlib")
    expect(printed(transcript, "base64") == base64.b64encode(record).decode(), "buffer_base64_encode differs")

    expect((area / "slot1" / "record.bin").read_bytes() == record, "the group's record.bin differs")
    expect(zlib.decompress((area / "slot1" / "record.z").read_bytes()) == record,
           "the group's record.z does not inflate to the record")

    secure = (area / "progress.sav").read_bytes()
    check_secure(secure)
    expect((area / "progress_buffer.sav").read_bytes() == secure, "the buffer's secure text differs from the file's")
    shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
