#!/usr/bin/env python3
"""Checks a game file (WAD) and prints its chunks readably.

    wadcheck.py GAME.wad [--dump] [--expect DUMP.txt]

Checks the header, the chunk walk, each chunk's alignment, the string chunk STRG (sorted, distinct,
each entry zero-terminated, back to back) and that every record offset and string reference of the
chunks it knows lands inside the file on a record or a string entry. --dump prints the readable
dump; --expect compares it with a stored one. The audio-group files "audiogroup<g>.dat" that the
game's sounds call for are checked beside it and dumped after it. Problems go to standard error, one a line, and the
exit status is 1 when there is any.

This reads the format as the game-file documentation describes it, on its own: it shares no code
with the writer or the reader.
"""

import json
import os
import struct
import sys
import zlib

CHUNK_ALIGNMENT = {"TXTR": 128, "AUDO": 4}
EVENT_TYPES = ["Create", "Destroy", "Alarm", "Step", "Collision", "Keyboard", "Mouse", "Other", "Draw",
               "KeyPress", "KeyRelease", "Trigger", "CleanUp", "Gesture", "PreCreate"]
ASSET_TYPES = {-1: "unknown", 0: "object", 1: "sprite", 2: "sound", 3: "room", 4: "background", 5: "path",
               6: "script", 7: "font", 8: "timeline", 10: "shader", 11: "sequence", 12: "animation curve",
               13: "particle system"}
FRAMEWORK_FLAGS = ["interpolatePixels", "useNewAudio", "showCursor", "screenKey", "fullScreen", "borderless",
                   "sizeable", "stayOnTop"]
SOUND_KINDS = {0: "plain", 1: "streamed", 100: "streamed from its Ogg file", 101: "uncompressed",
               102: "compressed", 103: "decoded on load"}
SKELETON_SCRAMBLE_SEED = 0x5B
TXTR_FORMATS = {0: "PNG", 1: "QOI", 2: "QOI (may be bzip2-packed)"}


class Bad(Exception):
    """A fault that stops the reading of one chunk."""


def colour_text(word):
    """A colour word (byte 0 red, byte 3 alpha) as #RRGGBBAA."""
    return "#%02X%02X%02X%02X" % (word & 0xFF, word >> 8 & 0xFF, word >> 16 & 0xFF, word >> 24)


class VectorBlock:
    """Reads a vector block as the vector-sprite data layout gives it; Bad when it runs out."""

    def __init__(self, data, at, hi, out):
        self.data, self.at, self.hi, self.out = data, at, hi, out

    def take(self, fmt):
        size = struct.calcsize(fmt)
        if self.at + size > self.hi:
            raise Bad("the vector block runs past the chunk")
        values = struct.unpack_from("<" + fmt, self.data, self.at)
        self.at += size
        return values

    def word(self):
        return self.take("i")[0]

    def count(self, limit=1 << 20):
        n = self.word()
        if n < 0 or n > limit:
            raise Bad(f"a count of {n}")
        return n

    def skip(self, n):
        if n < 0 or self.at + n > self.hi:
            raise Bad("the vector block runs past the chunk")
        start = self.at
        self.at += n
        return self.data[start:self.at]

    def read(self):
        first = self.word()
        if first < 0:
            tables, version = first & 0x7FFFFFFF, self.word()
        else:
            tables, version = first, 4
        if version < 4 or version > 8:
            raise Bad("no vector block")
        self.skip((tables + 3) // 4 * 4)
        items = self.count()
        self.out(f"vector block: version {version}, JPEG tables {tables} bytes, {items} items")
        for i in range(items):
            self.item(i, version)
        self.timeline()

    def item(self, i, version):
        kind, ident = self.take("ii")
        if kind == 1:
            bounds = self.take("4f")
            subs = self.count()
            self.out(f"  item {i}: shape id {ident} bounds {fmt_floats(bounds)} sub-shapes {subs}")
            for k in range(subs):
                self.sub_shape(k, version)
        elif kind == 2 and version >= 8:
            bkind, w, h, page = self.take("iiii")
            self.out(f"  item {i}: bitmap id {ident} page entry {page} (kind {bkind} {w}x{h})")
        elif kind == 2:
            bkind, w, h, size, alpha, palette = self.take("iiiiii")
            if min(size, alpha, palette) < 0:
                raise Bad("a negative bitmap size")
            blob = self.skip((size + alpha + palette + 3) // 4 * 4)
            data, pal = blob[:size], blob[size + alpha:size + alpha + palette]
            shown = ""
            if bkind in (6, 7, 9) and len(data) >= 4:
                shown = f", first pixel RGBA {tuple(data[k] for k in (2, 1, 0, 3))}"
            elif bkind in (5, 8) and w > 0:
                row = (w + 3) // 4 * 4
                rows = [list(data[y * row:y * row + w]) for y in range(h) if (y + 1) * row <= len(data) + row - w]
                colours = [tuple(pal[4 * n + k] for k in (2, 1, 0, 3)) for n in range(len(pal) // 4)]
                shown = f", rows {rows} palette RGBA {colours}"
            elif bkind == 2 and alpha:
                plane = zlib.decompress(blob[size:size + alpha])
                shown = f", alpha plane {list(plane)}"
            self.out(f"  item {i}: bitmap id {ident} kind {bkind} {w}x{h} data {size} alpha {alpha} "
                     f"palette {palette}{shown}")
        else:
            self.out(f"  item {i}: kind {kind} id {ident} (empty)")

    def sub_shape(self, k, version):
        fills, lines, meshes = self.count(), self.count(), self.count()
        shown = []
        for _ in range(fills):
            kind = self.word()
            if kind == 1:
                shown.append("solid " + colour_text(self.take("I")[0]))
            elif kind == 2:
                gradient = self.word()
                page = self.word() if version >= 8 else None
                m = self.take("6f")
                self.take("3i")
                stops = [self.take("iI") for _ in range(self.count())]
                text = "linear" if gradient == 0 else "radial" if gradient == 1 else f"gradient {gradient}"
                shown.append(f"{text}{'' if page is None else f' page {page}'} matrix {fmt_floats(m)} stops "
                             + " ".join(f"{ratio}:{colour_text(c)}" for ratio, c in stops))
            elif kind == 3:
                mode, bitmap = self.take("ii")
                m = self.take("6f")
                self.take("3i")
                shown.append(f"bitmap id {bitmap} mode {mode} matrix {fmt_floats(m)}")
            else:
                shown.append(f"kind {kind}")
        line_colours = [colour_text(self.take("I")[0]) for _ in range(lines)]
        self.out(f"    sub-shape {k}: fills [{'; '.join(shown)}] lines {line_colours}")
        for n in range(meshes):
            head = list(self.take("8i")) + (list(self.take("2i")) if version >= 5 else [0, 0]) + \
                (list(self.take("2i")) if version >= 6 else [0, 0])
            counts = head[3:]
            if min(counts) < 0 or max(counts) > 1 << 20:
                raise Bad("a mesh count out of range")
            fv, fe, ft, lv, lt, fa, fx, la, lx = counts
            vertices = self.take(f"{2 * fv}f")
            self.take(f"{2 * fe}i")
            triangles = self.take(f"{3 * ft}i")
            self.take(f"{2 * lv}f")
            self.take(f"{3 * lt}i")
            self.take(f"{2 * fa}i")
            self.take(f"{2 * fx}f")
            self.take(f"{2 * la}i")
            self.take(f"{2 * lx}f")
            self.out(f"      mesh {n}: fill {head[1]} line {head[2]} vertices {fv} edges {fe} triangles {ft} "
                     f"line vertices {lv} line triangles {lt} aa edges {fa} extrusions {fx} "
                     f"line aa edges {la} line extrusions {lx}")
            if fv:
                self.out(f"        vertices {fmt_floats(vertices)} triangles {list(triangles)}")

    def timeline(self):
        _, frames = self.take("ii")
        bounds = self.take("4f")
        masks, mw, mh = self.take("iii")
        if frames < 0 or masks < 0:
            raise Bad("a negative timeline count")
        self.out(f"  timeline: {frames} frames, bounds l r t b {fmt_floats(bounds)} twips, "
                 f"{masks} masks of {mw}x{mh}")
        for f in range(frames):
            n = self.count()
            fb = self.take("4f")
            self.out(f"    frame {f}: {n} objects, bounds {fmt_floats(fb)}")
            for k in range(n):
                w = self.take("16i")
                ob = struct.unpack("<4f", struct.pack("<4i", *w[12:16]))
                m = self.take("6f")
                self.take("3i")
                # Lanes red, green, blue, alpha are stored at words 6, 5, 4, 7 and 10, 9, 8, 11.
                mul = (w[6], w[5], w[4], w[7])
                add = (w[10], w[9], w[8], w[11])
                self.out(f"      object {k}: draw {w[0]} item {w[1]} depth {w[2]} clip depth {w[3]} "
                         f"multiply {mul} add {add} bounds {fmt_floats(ob)} matrix {fmt_floats(m)}")
        for k in range(masks):
            n = self.count()
            runs = self.skip((n + 3) // 4 * 4)[:n]
            bits = "".join(("#" if b >> 7 else ".") * ((b & 0x7F) + 1) for b in runs)
            rows = [bits[y * mw:(y + 1) * mw] for y in range(mh)] if mw > 0 else []
            extra = len(bits) - mw * mh
            self.out(f"    mask {k}: {n} runs, rows {rows}{f', {extra} more' if extra else ''}")


def fmt_floats(values):
    return "(" + ", ".join(f"{v:g}" for v in values) + ")"


class Game:
    def __init__(self, data):
        self.data = data
        self.problems = []
        self.lines = []
        self.strings = {}  # entry position -> text
        self.string_refs = []  # (position of the reference, value, what it is)
        self.chunks = []  # (tag, start of the chunk, payload start, payload size)
        self.audio_groups = 0
        self.sound_groups = []  # (group, name) per sound
        self.sound_waveforms = {}  # group -> [(index, name)] of the sounds that have a waveform
        self.waveform_count = None  # entries of AUDO
        self.group_files = []  # (group, waveform count) of the audio-group files the sounds call for

    # --- reading -------------------------------------------------------------------------------
    def problem(self, text):
        self.problems.append(text)

    def out(self, text):
        self.lines.append(text)

    def need(self, at, width, lo=0, hi=None, what="a field"):
        """Refuses a read of `width` bytes at `at` outside [lo, hi)."""
        hi = len(self.data) if hi is None else hi
        if at < lo or at + width > hi:
            raise Bad(f"{what} at {at} (+{width}) lies outside {lo}..{hi}")

    def u32(self, at, lo=0, hi=None, what="a word"):
        self.need(at, 4, lo, hi, what)
        return struct.unpack_from("<I", self.data, at)[0]

    def i32(self, at, lo=0, hi=None, what="a word"):
        self.need(at, 4, lo, hi, what)
        return struct.unpack_from("<i", self.data, at)[0]

    def u8(self, at, lo=0, hi=None, what="a byte"):
        self.need(at, 1, lo, hi, what)
        return self.data[at]

    def string_ref(self, at, what, lo=0, hi=None):
        """Reads a string reference and remembers it for the check against STRG; returns its text."""
        value = self.i32(at, lo, hi, what)
        self.string_refs.append((at, value, what))
        if value == 0:
            return None
        return self.text_at(value)

    def text_at(self, entry):
        if entry < 0 or entry + 4 > len(self.data):
            return f"<outside the file: {entry}>"
        length = struct.unpack_from("<I", self.data, entry)[0]
        end = entry + 4 + length
        if end >= len(self.data):
            return f"<entry at {entry} runs past the file>"
        return self.data[entry + 4:end].decode("utf-8", "replace")

    # --- the walk --------------------------------------------------------------------------------
    def check(self):
        d = self.data
        if len(d) < 8:
            self.problem(f"the file has {len(d)} bytes, fewer than its 8-byte header")
            return
        if d[0:4] != b"FORM":
            self.problem(f"the magic is {d[0:4]!r}, not FORM")
        size = struct.unpack_from("<I", d, 4)[0]
        if size != len(d) - 8:
            self.problem(f"the header's size word is {size}, the file holds {len(d) - 8} bytes after it")
            return
        at = 8
        while at < len(d) and d[at] == 0:
            at += 1
        while at < len(d):
            if at + 8 > len(d):
                self.problem(f"a chunk header at {at} runs past the end of the file")
                return
            raw = d[at:at + 4]
            tag = "".join(chr(c) if 32 <= c < 127 else "?" for c in raw)
            payload_size = struct.unpack_from("<I", d, at + 4)[0]
            if at + 8 + payload_size > len(d):
                self.problem(f"chunk {tag} at {at}: its {payload_size} bytes run past the end of the file")
                return
            if tag != raw.decode("latin-1") or not tag.isalnum():
                self.problem(f"chunk at {at}: the tag {raw!r} is not four letters or digits")
            alignment = CHUNK_ALIGNMENT.get(tag, 16)
            if at % alignment != 0:
                self.problem(f"chunk {tag} at {at} is not aligned to {alignment}")
            self.chunks.append((tag, at, at + 8, payload_size))
            at += 8 + payload_size

        tags = [c[0] for c in self.chunks]
        if tags.count("STRG") > 1:
            self.problem("more than one STRG chunk")
        elif "STRG" in tags and tags[-1] != "STRG":
            self.problem("STRG is not the last chunk")
        self.out("chunks: " + " ".join(tags))
        # STRG first, since the other chunks' references are checked against its entries; the dump
        # still lists the chunks in file order.
        dumps = [None] * len(self.chunks)
        order = sorted(range(len(self.chunks)), key=lambda k: self.chunks[k][0] != "STRG")
        head = self.lines
        for k in order:
            self.lines = []
            self.read_chunk(*self.chunks[k])
            dumps[k] = self.lines
        self.lines = head + [line for d in dumps for line in d]
        for at, value, what in self.string_refs:
            if value != 0 and value not in self.strings:
                self.problem(f"{what} (at {at}) refers to {value}, which is no STRG entry")
        self.group_files = self.check_audio()

    def read_chunk(self, tag, start, payload, size):
        reader = getattr(self, "chunk_" + tag, None)
        if reader is None:
            self.out(f"chunk {tag}: {size} bytes, not read")
            return
        try:
            reader(payload, payload + size)
        except Bad as e:
            self.problem(f"chunk {tag} at {start}: {e}")

    def offset_table(self, at, lo, hi, what):
        """A count and that many absolute offsets; returns (offsets, the position after them)."""
        count = self.u32(at, lo, hi, f"the {what} count")
        if count > (hi - at - 4) // 4:
            raise Bad(f"the {what} count {count} is longer than the chunk")
        return [self.i32(at + 4 + 4 * i, lo, hi) for i in range(count)], at + 4 + 4 * count

    def record(self, offset, width, lo, hi, what):
        if offset <= 0 or offset + width > hi or offset < lo:
            raise Bad(f"{what} at {offset} does not lie inside the chunk ({lo}..{hi})")
        return offset

    # --- chunks ----------------------------------------------------------------------------------
    def chunk_STRG(self, lo, hi):
        count = self.u32(lo, lo, hi, "the string count")
        at = lo + 4
        previous = None
        for i in range(count):
            length = self.u32(at, lo, hi, f"the length of string {i}")
            self.need(at + 4, length + 1, lo, hi, f"string {i}")
            raw = self.data[at + 4:at + 4 + length]
            if self.data[at + 4 + length] != 0:
                self.problem(f"STRG entry {i} at {at} does not end in a zero byte")
            if b"\0" in raw:
                self.problem(f"STRG entry {i} at {at} holds a zero byte inside its text")
            if previous is not None and raw <= previous:
                self.problem(f"STRG entry {i} at {at} is not after the one before it in byte order")
            previous = raw
            self.strings[at] = raw.decode("utf-8", "replace")
            at += 4 + length + 1
        if at != hi:
            self.problem(f"STRG: {hi - at} bytes after the last entry")
        self.out(f"chunk STRG: {count} strings")
        for entry in sorted(self.strings):
            self.out(f"  {self.strings[entry]!r}")

    def chunk_PRJT(self, lo, hi):
        offsets, _ = self.offset_table(lo, lo, hi, "record")
        self.out(f"chunk PRJT: {len(offsets)} records")
        for i, off in enumerate(offsets):
            if off == 0:
                self.out(f"  [{i}] empty")
                continue
            r = self.record(off, 28, lo, hi, f"PRJT record {i}")
            name = self.string_ref(r, f"PRJT record {i} name", lo, hi)
            n = self.u32(r + 24, lo, hi)
            if n > (hi - r - 28) // 4:
                raise Bad(f"the room order of record {i} ({n} rooms) is longer than the chunk")
            order = [self.i32(r + 28 + 4 * k, lo, hi) for k in range(n)]
            self.out(f"  [{i}] name {name!r} firstRoom {self.i32(r + 4)} width {self.i32(r + 8)} "
                     f"height {self.i32(r + 12)} lastInstanceId {self.i32(r + 20)} roomOrder {order}")

    def component_list(self, at, lo, hi, indent, what, reader=None):
        size = self.i32(at, lo, hi, f"the size of the {what} component list")
        offsets, end = self.offset_table(at + 4, lo, hi, f"{what} component")
        if size < 0 or at + 4 + size > hi:
            raise Bad(f"the {what} component list claims {size} bytes, past the chunk")
        if end > at + 4 + size:
            self.problem(f"the {what} component list at {at} claims {size} bytes but its table alone is longer")
        self.out(f"{indent}components: {len(offsets)}")
        for k, off in enumerate(offsets):
            r = self.record(off, 4, lo, hi, f"{what} component {k}")
            if not (at <= r < at + 4 + size):
                self.problem(f"{what} component {k} at {r} lies outside its list's {size} bytes")
            name = self.string_ref(r, f"{what} component {k} name", lo, hi)
            if reader and name in reader:
                reader[name](r + 4, lo, hi, indent + "  ")
            else:
                self.out(f"{indent}  component {name!r}")

    def chunk_OPTN(self, lo, hi):
        offsets, _ = self.offset_table(lo, lo, hi, "record")
        self.out(f"chunk OPTN: {len(offsets)} records")
        for i, off in enumerate(offsets):
            if off == 0:
                self.out(f"  [{i}] empty")
                continue
            r = self.record(off, 28, lo, hi, f"OPTN record {i}")
            version = self.u32(r, lo, hi)
            flags = self.u32(r + 4, lo, hi)
            if version != 2:
                self.problem(f"OPTN record {i} has version {version}; the game reads version 2 only")
            sandbox = "off" if flags & (1 << 28) else "on"
            self.out(f"  [{i}] version {version} flags 0x{flags:08X} (file sandbox {sandbox})")
            self.component_list(r + 24, lo, hi, "    ", "OPTN",
                                {"TW.Framework": self.framework, "TW.Core": self.core,
                                 "TW.Systems.collision": self.collision_options})

    def framework(self, at, lo, hi, indent):
        words = [self.i32(at + 4 * k, lo, hi, "a TW.Framework word") for k in range(11)]
        flags = words[0]
        on = [name for bit, name in enumerate(FRAMEWORK_FLAGS) if flags & (1 << bit)]
        if flags & ~0xFF:
            self.problem(f"TW.Framework flags 0x{flags & 0xFFFFFFFF:08X} set bits past the eighth")
        display = self.string_ref(at + 16, "TW.Framework displayName", lo, hi)
        self.out(f"{indent}component 'TW.Framework': flags {on} drawColour {words[1]} scale {words[2]} "
                 f"windowColour {words[3]} displayName {display!r} version {words[5]}.{words[6]}.{words[7]}."
                 f"{words[8]} sleepMargin {words[9]} gameSpeed {words[10] & 0xFFFFFFFF}")

    def core(self, at, lo, hi, indent):
        config = self.string_ref(at, "TW.Core config", lo, hi)
        self.out(f"{indent}component 'TW.Core': config {config!r}")

    def collision_options(self, at, lo, hi, indent):
        flags = self.u32(at, lo, hi, "the TW.Systems.collision word")
        if flags & ~3:
            self.problem(f"TW.Systems.collision options 0x{flags:08X} set bits past the second")
        self.out(f"{indent}component 'TW.Systems.collision': useFastCollision {flags & 1} "
                 f"collisionCompatibility {flags >> 1 & 1}")

    def chunk_RREF(self, lo, hi):
        offsets, _ = self.offset_table(lo, lo, hi, "record")
        self.out(f"chunk RREF: {len(offsets)} records")
        for i, off in enumerate(offsets):
            if off == 0:
                self.out(f"  [{i}] empty")
                continue
            r = self.record(off, 10, lo, hi, f"RREF record {i}")
            name = self.string_ref(r, f"RREF record {i} name", lo, hi)
            if name is None:
                self.problem(f"RREF record {i} has no name")
            index = self.i32(r + 6, lo, hi)
            if index < 0:
                self.problem(f"RREF record {i} ({name!r}) has the negative index {index}")
            self.out(f"  [{i}] {name!r} A {self.data[r + 4]} B {self.data[r + 5]} index {index}")

    def chunk_SCPT(self, lo, hi):
        offsets, _ = self.offset_table(lo, lo, hi, "record")
        self.out(f"chunk SCPT: {len(offsets)} records")
        for i, off in enumerate(offsets):
            if off == 0:
                self.out(f"  [{i}] empty")
                continue
            r = self.record(off, 8, lo, hi, f"SCPT record {i}")
            name = self.string_ref(r, f"SCPT record {i} name", lo, hi)
            if name is None:
                self.problem(f"SCPT record {i} has no name")
            block = self.i32(r + 4, lo, hi)
            if block == 0:
                self.out(f"  [{i}] {name!r} no program")
                continue
            self.record(block, 4, lo, hi, f"the program of SCPT record {i}")
            length = self.u32(block, lo, hi)
            self.need(block + 4, length, lo, hi, f"the {length}-byte program of SCPT record {i}")
            # A program buffer starts with the offset of its root table, which lies inside it.
            root = self.u32(block + 4, lo, hi) if length >= 4 else None
            state = "TWIR program" if root is not None and 4 <= root < length else "not a program buffer"
            if state != "TWIR program":
                self.problem(f"SCPT record {i} ({name!r}): the program block is not a program buffer")
            aligned = "" if (block + 4) % 8 == 0 else ", not 8-aligned"
            self.out(f"  [{i}] {name!r} {state}{aligned}")

    def chunk_OBJT(self, lo, hi):
        offsets, _ = self.offset_table(lo, lo, hi, "record")
        self.out(f"chunk OBJT: {len(offsets)} records")
        for i, off in enumerate(offsets):
            if off == 0:
                self.out(f"  [{i}] empty")
                continue
            r = self.record(off, 20, lo, hi, f"OBJT record {i}")
            name = self.string_ref(r, f"OBJT record {i} name", lo, hi)
            n = self.u32(r + 16, lo, hi)
            if n > (hi - r - 20) // 16:
                raise Bad(f"OBJT record {i} claims {n} events, more than the chunk holds")
            self.out(f"  [{i}] {name!r} parent {self.i32(r + 4)} persistent {self.i32(r + 8)} "
                     f"visible {self.i32(r + 12)} events {n}")
            for k in range(n):
                e = self.record(self.i32(r + 20 + 4 * k, lo, hi), 12, lo, hi, f"event {k} of OBJT record {i}")
                subtype, etype, script = (self.i32(e + 4 * j, lo, hi) for j in range(3))
                tname = EVENT_TYPES[etype] if 0 <= etype < len(EVENT_TYPES) else "?"
                if tname == "?":
                    self.problem(f"event {k} of OBJT record {i} has the unknown type {etype}")
                # A collision event's subtype is the other object's index; one that names no
                # object is loaded but never raised.
                other = ""
                if etype == 4:
                    named = 0 <= subtype < len(offsets) and offsets[subtype] != 0
                    other = " (with object %d)" % subtype if named else " (with no object)"
                self.out(f"      event {tname}({etype}) subtype {subtype} script {script}{other}")
            self.component_list(r + 20 + 16 * n, lo, hi, "      ", f"OBJT record {i}",
                                {"TW.Systems.spritemanager": self.spritemanager,
                                 "TW.Systems.collision": self.collision_object,
                                 "TW.Systems.physics": self.physics_object})

    def physics_object(self, at, lo, hi, indent):
        self.i32(at + 44, lo, hi, "the TW.Systems.physics object record (48 bytes)")
        (body, sensor, shape, density, restitution, group, linear, angular, n, friction, awake,
         kinematic) = struct.unpack_from("<iiiffiffifii", self.data, at)
        if n < 0 or at + 48 + 8 * n > hi:
            raise Bad(f"the TW.Systems.physics object record claims {n} points, past the chunk")
        points = [struct.unpack_from("<ff", self.data, at + 48 + 8 * k) for k in range(n)]
        text = " ".join(f"({x:g},{y:g})" for x, y in points)
        self.out(f"{indent}component 'TW.Systems.physics': object {body} sensor {sensor} shape {shape} "
                 f"density {density:g} restitution {restitution:g} group {group} damping {linear:g},{angular:g} "
                 f"friction {friction:g} awake {awake} kinematic {kinematic} points {n}{' ' + text if n else ''}")

    def physics_room(self, at, lo, hi, indent):
        self.i32(at + 28, lo, hi, "the TW.Systems.physics room record (32 bytes)")
        world, *unused = struct.unpack_from("<iiiii", self.data, at)
        gx, gy, scale = struct.unpack_from("<fff", self.data, at + 20)
        if any(unused):
            self.problem(f"TW.Systems.physics room words 1 to 4 are {unused}, written as 0")
        self.out(f"{indent}component 'TW.Systems.physics': world {world} gravity {gx:g},{gy:g} scale {scale:g}")

    def collision_object(self, at, lo, hi, indent):
        solid = self.u32(at, lo, hi, "the TW.Systems.collision word")
        if solid not in (0, 1):
            self.problem(f"TW.Systems.collision solid is {solid}: the game reads only 1 as solid")
        self.out(f"{indent}component 'TW.Systems.collision': solid {solid}")

    def spritemanager(self, at, lo, hi, indent):
        sprite, mask = (self.i32(at + 4 * k, lo, hi, "a TW.Systems.spritemanager word") for k in range(2))
        self.out(f"{indent}component 'TW.Systems.spritemanager': sprite {sprite} mask {mask}")

    def chunk_SPRT(self, lo, hi):
        offsets, _ = self.offset_table(lo, lo, hi, "record")
        self.out(f"chunk SPRT: {len(offsets)} records")
        for i, off in enumerate(offsets):
            if off == 0:
                self.out(f"  [{i}] empty")
                continue
            self.sprite(i, self.record(off, 84, lo, hi, f"SPRT record {i}"), lo, hi)

    def chunk_BGND(self, lo, hi):
        offsets, _ = self.offset_table(lo, lo, hi, "record")
        self.out(f"chunk BGND: {len(offsets)} records")
        for i, off in enumerate(offsets):
            if off == 0:
                self.out(f"  [{i}] empty")
                continue
            self.tileset(i, self.record(off, 64, lo, hi, f"BGND record {i}"), lo, hi)

    def tileset(self, i, r, lo, hi):
        """One tileset record: 14 words, the frame length (64 bits, low word first), then tileCount x
        frames animation entries read in place, so the record must lie on a word boundary. The page
        entry is -1 for none, else a TPAG entry."""
        what = f"BGND record {i}"
        name = self.string_ref(r, f"{what} name", lo, hi)
        transparent, smooth, preload, entry = (self.i32(r + 4 * k, lo, hi) for k in range(1, 5))
        tw, th, hsep, vsep, columns, frames, count, sprite = (self.i32(r + 24 + 4 * k, lo, hi) for k in range(8))
        length = self.u32(r + 56, lo, hi) | self.u32(r + 60, lo, hi) << 32
        if length >= 1 << 63:
            length -= 1 << 64
        if r % 4 != 0:
            self.problem(f"{what} ({name!r}) at {r} is not on a word boundary")
        if count < 0 or frames < 0:
            raise Bad(f"{what} has a negative tile count {count} or frame count {frames}")
        self.need(r + 64, 4 * count * frames, lo, hi, f"the frame table of {what}")
        for label, value in (("tile size", min(tw, th)), ("columns", columns), ("frames", frames),
                             ("tile count", count)):
            if value < 1:
                self.problem(f"{what} ({name!r}) has {label} {value}: the game draws none of its tiles")
        self.out(f"  [{i}] {name!r} tiles {tw}x{th} border {hsep},{vsep} columns {columns} count {count}"
                 f" frames {frames} every {length} us sprite {sprite}"
                 f" flags {int(bool(transparent))}{int(bool(smooth))}{int(bool(preload))}")
        if entry == -1:
            self.out("      no page")
        else:
            shown = self.page_entry(entry)
            if shown is None:
                self.problem(f"{what}: {entry} is no TPAG entry")
                shown = f"entry {entry}"
            self.out(f"      {shown}")
        for t in range(min(count, 16)):
            row = [self.i32(r + 64 + 4 * (t * frames + f), lo, hi) for f in range(frames)]
            if any(e < 0 or e >= count for e in row):
                self.problem(f"{what}: tile {t} shows {row}, outside 0..{count - 1}")
            if row != [t] * frames:
                self.out(f"      tile {t}: {row}")

    def page_entry(self, entry):
        """A texture-page entry as the dump shows it, checking that it is one of TPAG's entries."""
        pages = [(p, p + n) for t, _, p, n in self.chunks if t == "TPAG"]
        if not any(p <= entry and entry + 24 <= q for p, q in pages) or entry % 4 != 0:
            return None
        f = struct.unpack_from("<10hI", self.data, entry)
        return (f"page ({f[0]}, {f[1]}) {f[2]}x{f[3]} at ({f[4]}, {f[5]}) crop {f[6]}x{f[7]} "
                f"of {f[8]}x{f[9]} texture {f[10]}")

    def frames(self, what, at, n, lo, hi):
        """N frame references from `at` on, each to a cell holding a texture-page entry's offset."""
        for k in range(n):
            cell = self.record(self.i32(at + 4 * k, lo, hi), 4, lo, hi, f"frame {k} of {what}")
            entry = self.i32(cell, lo, hi)
            if entry == 0:
                self.out(f"      frame {k}: no page")
                continue
            shown = self.page_entry(entry)
            if shown is None:
                self.problem(f"frame {k} of {what}: {entry} is no TPAG entry")
                shown = f"entry {entry}"
            self.out(f"      frame {k}: {shown}")

    def skeleton_texts(self, what, at, json_length, atlas_length):
        """The scrambled JSON and atlas texts: byte i is the plain byte plus k_i, k_0 the seed 0x5B
        (docs/skeleton-sections.md), k_(i+1) = k_i * (k_i + 1) mod 256, each text from the seed."""
        texts = []
        for length in (json_length, atlas_length):
            key, plain = SKELETON_SCRAMBLE_SEED, bytearray()
            for b in self.data[at:at + length]:
                plain.append((b - key) & 0xFF)
                key = key * (key + 1) & 0xFF
            texts.append(bytes(plain))
            at += length
        try:
            keys = sorted(json.loads(texts[0].decode("utf-8")))
            self.out(f"      skeleton json keys {keys}")
        except RecursionError:
            self.out("      skeleton json nested deeper than this check reads")
        except (ValueError, UnicodeDecodeError, TypeError):
            self.problem(f"{what}: the skeleton's JSON text, unscrambled, is no JSON object")
        lines = [line.strip() for line in texts[1].decode("utf-8", "replace").splitlines() if line.strip()]
        self.out(f"      skeleton atlas first line {lines[0] if lines else ''!r}, {len(lines)} lines")

    def skeleton_pages(self, what, at, count, lo, hi):
        """Per page: width, height, byte size, then the image file's bytes."""
        for k in range(count):
            width, height, size = (self.i32(at + 4 * n, lo, hi, f"page {k} of {what}") for n in range(3))
            if size < 0 or at + 12 + size > hi:
                self.problem(f"{what}: page {k}'s {size} bytes run past the chunk")
                return
            image = self.data[at + 12:at + 12 + size]
            shown = "PNG" if image[:8] == b"\x89PNG\r\n\x1a\n" else "not PNG"
            if shown == "PNG" and struct.unpack_from(">II", image, 16) != (width, height):
                self.problem(f"{what}: page {k} says {width}x{height}, its PNG header otherwise")
            self.out(f"      page {k}: {width}x{height}, {size} bytes, {shown}")
            at += 12 + size

    def vector_block(self, at, hi):
        """A vector sprite's block, shown when it reads whole (old data files hold other bytes): the
        header, the items (shapes with their sub-shapes' fills, line colours and meshes; bitmaps),
        the timeline's frames of 25-word display objects and the run-length masks."""
        lines = []
        try:
            VectorBlock(self.data, at, hi, lines.append).read()
        except Bad:
            return
        self.lines.extend("      " + line for line in lines)

    def sprite(self, i, r, lo, hi):
        """One sprite record: 21 words, then by kind: a bitmap sprite's frame references, the cells
        they point at (each the offset of a texture-page entry, 0 for none), the mask count and the
        packed masks, (width + 7) // 8 bytes a row; a vector sprite's format version, from version 8
        its frames, then its data to the end of the chunk; a skeleton sprite's block on the next
        word boundary of the file. A bitmap sprite's nine-slice block is 10 words, left first."""
        what = f"SPRT record {i}"
        name = self.string_ref(r, f"{what} name", lo, hi)
        w = [self.i32(r + 4 * k, lo, hi) for k in range(21)]
        width, height = w[1], w[2]
        speed = struct.unpack_from("<f", self.data, r + 68)[0]
        if w[14] != -1 or w[15] != 3:
            self.problem(f"{what}: the words at 56 and 60 are {w[14]} and {w[15]}, not -1 and 3")
        self.out(f"  [{i}] {name!r} kind {w[16]} size {width}x{height} origin ({w[12]}, {w[13]}) "
                 f"bbox left {w[3]} top {w[6]} right {w[4]} bottom {w[5]} mode {w[10]} colCheck {w[11]} "
                 f"transparent {w[7]} smooth {w[8]} preload {w[9]} speed {speed:g} speedType {w[18]} "
                 f"sequence {w[19]} nineSlice {w[20]}")
        if w[16] == 1:
            version = self.i32(r + 84, lo, hi, f"the vector version of {what}")
            data = r + 88
            if version >= 8:
                n = self.i32(r + 88, lo, hi, f"the frame count of {what}")
                if n < 0 or n > (hi - r - 92) // 8:
                    raise Bad(f"{what} claims {n} frames, more than the chunk holds")
                self.out(f"      vector version {version} frames {n}")
                self.frames(what, r + 92, n, lo, hi)
                data = r + 92 + 8 * n
            else:
                self.out(f"      vector version {version}")
            self.out(f"      vector data at record offset {data - r}")
            self.vector_block(data, hi)
            return
        if w[16] == 2:
            block = (r + 84 + 3) // 4 * 4
            version, json_length, atlas, size = (self.i32(block + 4 * k, lo, hi, f"the skeleton block of {what}")
                                                 for k in (0, 2, 3, 4))
            head = 28 if version <= 1 else 20
            need = head + json_length + atlas + (size if version <= 1 else 0)
            if json_length < 0 or atlas < 0 or size < 0 or block + need > hi:
                self.problem(f"{what}: the skeleton block's lengths run past the chunk")
            self.out(f"      skeleton block at record offset {block - r}: version {version} json {json_length} "
                     f"atlas {atlas} {'image' if version <= 1 else 'textures'} {size}")
            if version in (2, 3) and json_length >= 0 and atlas >= 0 and size >= 0 and block + need <= hi:
                self.skeleton_texts(what, block + 20, json_length, atlas)
                self.skeleton_pages(what, block + 20 + json_length + atlas, size, lo, hi)
            return
        if w[16] != 0:
            return
        n = self.i32(r + 84, lo, hi, f"the frame count of {what}")
        if n < 0 or n > (hi - r - 92) // 8:
            raise Bad(f"{what} claims {n} frames, more than the chunk holds")
        mask_at = r + 88 + 8 * n
        m = self.i32(mask_at, lo, hi, f"the mask count of {what}")
        row = (width + 7) // 8 if width > 0 else 0
        size = row * height if height > 0 else 0
        if m < 0 or (size and m > (hi - mask_at - 4) // size):
            raise Bad(f"{what} claims {m} masks of {size} bytes, more than the chunk holds")
        if m not in (0, 1, n):
            self.problem(f"{what} has {m} masks for {n} frames (one, or one per frame)")
        kind = "separate" if m == n and m > 0 else "shared" if m else "none"
        self.out(f"      frames {n} masks {m} ({kind})")
        self.frames(what, r + 88, n, lo, hi)
        for k in range(m):
            start = mask_at + 4 + k * size
            self.out(f"      mask {k}:")
            for y in range(height):
                bits = self.data[start + y * row:start + (y + 1) * row]
                self.out("        " + "".join("#" if bits[x // 8] & (0x80 >> (x % 8)) else "." for x in range(width)))
        if w[20] != 0:
            s = self.record(w[20], 40, lo, hi, f"the nine-slice block of {what}")
            v = [self.i32(s + 4 * k, lo, hi) for k in range(10)]
            self.out(f"      nine-slice left {v[0]} top {v[1]} right {v[2]} bottom {v[3]} enabled {v[4]} "
                     f"tile modes {v[5:]}")

    def chunk_ROOM(self, lo, hi):
        offsets, _ = self.offset_table(lo, lo, hi, "record")
        self.out(f"chunk ROOM: {len(offsets)} records")
        for i, off in enumerate(offsets):
            if off == 0:
                self.out(f"  [{i}] empty")
                continue
            self.room(i, self.record(off, 24, lo, hi, f"ROOM record {i}"), lo, hi)

    def room(self, i, r, lo, hi):
        """One room record. The game reaches the sub-records through their offsets but finds each
        component list with a cursor advanced over the blocks, so both must agree."""
        what = f"ROOM record {i}"
        name = self.string_ref(r, f"{what} name", lo, hi)
        if name is None:
            self.problem(f"{what} has no name")
        code, width, height, persistent, views_on = (self.i32(r + 4 * k, lo, hi) for k in range(1, 6))
        self.out(f"  [{i}] {name!r} {width}x{height} persistent {persistent} enableViews {views_on} "
                 f"creationCode {code}")
        cursor = r + 24
        views, _ = self.offset_table(cursor, lo, hi, f"{what} view")
        if len(views) > 8:
            self.problem(f"{what} has {len(views)} views; the game reads at most eight")
        for k, v in enumerate(views):
            v = self.record(v, 56, lo, hi, f"view {k} of {what}")
            w = [self.i32(v + 4 * j, lo, hi) for j in range(14)]
            self.out(f"    view {k}: enabled {w[0]} view {w[1]},{w[2]} {w[3]}x{w[4]} port {w[5]},{w[6]} "
                     f"{w[7]}x{w[8]} border {w[9]},{w[10]} speed {w[11]},{w[12]} follow {w[13]}")
        cursor += 4 + 60 * len(views)
        instances, _ = self.offset_table(cursor, lo, hi, f"{what} instance")
        for k, n in enumerate(instances):
            n = self.record(n, 52, lo, hi, f"instance {k} of {what}")
            iname = self.string_ref(n, f"the name of instance {k} of {what}", lo, hi)
            x, y, obj, iid, pre = (self.i32(n + 4 * j, lo, hi) for j in range(1, 6))
            xs, ys, speed = struct.unpack_from("<fff", self.data, n + 24)
            index, colour = self.i32(n + 36, lo, hi), self.u32(n + 40, lo, hi)
            angle = struct.unpack_from("<f", self.data, n + 44)[0]
            creation = self.i32(n + 48, lo, hi)
            self.out(f"    instance {k}: {iname!r} object {obj} id {iid} at {x},{y} scale {xs:g},{ys:g} "
                     f"speed {speed:g} index {index} colour 0x{colour:08X} angle {angle:g} "
                     f"creationCode {creation} preCreationCode {pre}")
        cursor += 4 + 56 * len(instances)
        layers, cursor = self.offset_table(cursor, lo, hi, f"{what} layer")
        for k, at in enumerate(layers):
            at = self.record(at, 40, lo, hi, f"layer {k} of {what}")
            if at != cursor:
                self.problem(f"layer {k} of {what} starts at {at}, where the game's cursor is at {cursor}")
            cursor = self.layer(k, at, lo, hi, what)
            cursor += self.room_component_list(cursor, lo, hi, "      ", f"layer {k} of {what}")
        cursor += self.room_component_list(cursor, lo, hi, "    ", what, {"TW.Systems.physics": self.physics_room})

    def room_component_list(self, at, lo, hi, indent, what, reader=None):
        self.component_list(at, lo, hi, indent, what, reader)
        return 4 + self.i32(at, lo, hi)

    def layer(self, k, at, lo, hi, what):
        """Prints one layer; returns the cursor after its type data."""
        where = f"layer {k} of {what}"
        lname = self.string_ref(at, f"the name of {where}", lo, hi)
        lid, ltype = self.i32(at + 4, lo, hi), self.i32(at + 8, lo, hi)
        depth = self.i32(at + 16, lo, hi)
        x, y, hs, vs = struct.unpack_from("<ffff", self.data, at + 20)
        visible = self.i32(at + 36, lo, hi)
        types = {1: "background", 2: "instances", 3: "assets", 4: "tilemap", 7: "registered"}
        kind = ""
        if ltype == 7:
            kind = f" kind {self.string_ref(at + 12, f'the kind of {where}', lo, hi)!r}"
        self.out(f"    layer {k}: {lname!r} id {lid} {types.get(ltype, f'type {ltype}')}{kind} depth {depth} "
                 f"offset {x:g},{y:g} speed {hs:g},{vs:g} visible {visible}")
        d = at + 40
        if ltype == 1:
            w = [self.i32(d + 4 * j, lo, hi) for j in range(10)]
            index, speed = struct.unpack_from("<ff", self.data, d + 28)
            self.out(f"      background: visible {w[0]} foreground {w[1]} sprite {w[2]} tiled {w[3]},{w[4]} "
                     f"stretch {w[5]} colour 0x{w[6] & 0xFFFFFFFF:08X} index {index:g} speed {speed:g} "
                     f"speedType {w[9]}")
            return d + 40
        if ltype == 2:
            n = self.u32(d, lo, hi, f"the instance count of {where}")
            if n > (hi - d - 4) // 4:
                raise Bad(f"{where} lists {n} instances, more than the chunk holds")
            self.out(f"      instances: {[self.i32(d + 4 + 4 * j, lo, hi) for j in range(n)]}")
            return d + 4 + 4 * n
        if ltype == 3:
            tiles, sprites = self.i32(d, lo, hi), self.i32(d + 4, lo, hi)
            cursor = d + 12
            if sprites:
                entries, end = self.offset_table(self.record(sprites, 4, lo, hi, f"the sprites of {where}"), lo, hi,
                                                 f"{where} sprite")
                if sprites != cursor:
                    self.problem(f"the sprite list of {where} is at {sprites}, the game's cursor at {cursor}")
                for j, e in enumerate(entries):
                    e = self.record(e, 44, lo, hi, f"sprite {j} of {where}")
                    sname = self.string_ref(e, f"the name of sprite {j} of {where}", lo, hi)
                    sx, sy = self.i32(e + 8, lo, hi), self.i32(e + 12, lo, hi)
                    xs, ys = struct.unpack_from("<ff", self.data, e + 16)
                    self.out(f"      sprite {j}: {sname!r} sprite {self.i32(e + 4, lo, hi)} at {sx},{sy} "
                             f"scale {xs:g},{ys:g} colour 0x{self.u32(e + 24, lo, hi):08X}")
                cursor += 4 + 48 * len(entries)
            if tiles:
                entries, end = self.offset_table(self.record(tiles, 4, lo, hi, f"the tiles of {where}"), lo, hi,
                                                 f"{where} tile")
                if tiles != cursor:
                    self.problem(f"the tile list of {where} is at {tiles}, the game's cursor at {cursor}")
                for j, e in enumerate(entries):
                    e = self.record(e, 48, lo, hi, f"tile {j} of {where}")
                    w = [self.i32(e + 4 * m, lo, hi) for m in range(7)]
                    self.out(f"      tile {j}: at {w[0]},{w[1]} sprite {w[2]} region {w[3]},{w[4]} {w[5]}x{w[6]}")
                cursor += 4 + 52 * len(entries)
            if not sprites and not tiles:
                self.out("      no sprite or tile list")
            return cursor
        if ltype == 4:
            tileset, cw, ch = (self.i32(d + 4 * j, lo, hi) for j in range(3))
            if cw < 0 or ch < 0:
                raise Bad(f"{where} has a negative size {cw}x{ch}")
            self.need(d + 12, 4 * cw * ch, lo, hi, f"the cells of {where}")
            cells = [self.u32(d + 12 + 4 * j, lo, hi) for j in range(min(cw * ch, 16))]
            more = " ..." if cw * ch > 16 else ""
            self.out(f"      tilemap: tileset {tileset} {cw}x{ch} cells {cells}{more}")
            return d + 12 + 4 * cw * ch
        if ltype == 7:
            self.problem(f"{where} is of a registered kind, which this game has no reader for")
        return d

    def chunk_PATH(self, lo, hi):
        offsets, _ = self.offset_table(lo, lo, hi, "record")
        self.out(f"chunk PATH: {len(offsets)} records")
        for i, off in enumerate(offsets):
            if off == 0:
                self.out(f"  [{i}] empty")
                continue
            what = f"PATH record {i}"
            r = self.record(off, 20, lo, hi, what)
            name = self.string_ref(r, f"{what} name", lo, hi)
            kind, closed, precision, n = (self.i32(r + 4 * k, lo, hi) for k in range(1, 5))
            if n < 0 or r + 20 + 12 * n > hi:
                raise Bad(f"{what} claims {n} points, which do not fit the chunk")
            if kind not in (0, 1):
                self.problem(f"{what} ({name!r}) has the kind {kind}, neither straight (0) nor smooth (1)")
            kind_text = {0: "straight", 1: "smooth"}.get(kind, f"kind {kind}")
            self.out(f"  [{i}] {name!r} {kind_text} {'closed' if closed else 'open'} precision {precision}"
                     f" {n} points")
            for k in range(n):
                x, y, speed = struct.unpack_from("<fff", self.data, r + 20 + 12 * k)
                self.out(f"      ({x:g}, {y:g}) speed {speed:g}")

    def chunk_SHDR(self, lo, hi):
        """Shader records: name, then per stage (vertex, fragment) the positions of its code blob
        {u32 length, bytes; WGSL text (format 1) counts and ends in a zero byte} and its metadata blob
        {u32 length, a 52-byte header (a word, six counts, six offsets from after the length word),
        tables of uniform blocks (20 bytes), uniforms (28), textures and samplers (12), vertex inputs
        and colour outputs (20), names as {u32 length, bytes, zero}}, and the format word (1 WGSL,
        2 binary). Blobs start at multiples of 4."""
        offsets, _ = self.offset_table(lo, lo, hi, "record")
        self.out(f"chunk SHDR: {len(offsets)} records")
        for i, off in enumerate(offsets):
            if off == 0:
                self.out(f"  [{i}] empty")
                continue
            what = f"SHDR record {i}"
            r = self.record(off, 28, lo, hi, what)
            name = self.string_ref(r, f"{what} name", lo, hi)
            self.out(f"  [{i}] {name!r}")
            for k, stage in enumerate(("vertex", "fragment")):
                code, meta, fmt = (self.i32(r + 4 + 12 * k + 4 * j, lo, hi) for j in range(3))
                for at, blob in ((code, "code"), (meta, "metadata")):
                    if at % 4:
                        self.problem(f"{what} {stage} {blob} at {at} is not aligned to 4")
                n = self.u32(code, lo, hi, f"{what} {stage} code length")
                self.need(code + 4, n, lo, hi, f"{what} {stage} code")
                body = self.data[code + 4:code + 4 + n]
                if fmt == 1 and (n == 0 or body[-1] != 0 or 0 in body[:-1]):
                    self.problem(f"{what} {stage}: WGSL text must end in its only zero byte")
                if fmt not in (1, 2):
                    self.problem(f"{what} {stage}: format {fmt} is neither WGSL (1) nor binary (2)")
                self.out(f"      {stage}: format {fmt}, {n} bytes of code")
                m = self.u32(meta, lo, hi, f"{what} {stage} metadata length")
                if m:
                    self.shader_metadata(meta + 4, meta + 4 + m, f"{what} {stage} metadata")

    def shader_metadata(self, base, end, what):
        words = [self.u32(base + 4 * j, base, end, f"{what} header") for j in range(13)]
        counts, offsets = words[1:7], words[7:13]
        kinds = (("block", 20, "group binding extra size"), ("uniform", 28, "block offset type count - -"),
                 ("texture", 12, "group binding"), ("sampler", 12, "group binding"),
                 ("input", 20, "usage index location -"), ("output", 20, "location - - -"))
        for (kind, width, fields), n, at in zip(kinds, counts, offsets):
            self.need(base + at, n * width, base, end, f"{what} {kind} table")
            for e in range(n):
                entry = base + at + e * width
                name_at = base + self.u32(entry, base, end)
                length = self.u32(name_at, base, end, f"{what} {kind} name")
                self.need(name_at + 4, length + 1, base, end, f"{what} {kind} name")
                name = self.data[name_at + 4:name_at + 4 + length].decode("utf-8", "replace")
                values = [self.u32(entry + 4 * j, base, end) for j in range(1, width // 4)]
                shown = " ".join(f"{f} {hex(v) if f == 'type' else v}" for f, v in zip(fields.split(), values) if f != "-")
                self.out(f"        {kind} {name!r} {shown}")

    def chunk_FONT(self, lo, hi):
        """Font records: name, face name, the size word (a negative word holds a float's bits with its
        sign bit set), bold, italic, first | charset << 16 | (anti-alias + 1) << 24, last, the
        texture-page entry (0 for none), two float scales, the ascender offset and a table of glyph
        records, each eight 16-bit fields (char, x, y, w, h, shift, offset, pair count) and the
        pairs {other, amount}, in ascending char order."""
        offsets, _ = self.offset_table(lo, lo, hi, "record")
        self.out(f"chunk FONT: {len(offsets)} records")
        for i, off in enumerate(offsets):
            if off == 0:
                self.out(f"  [{i}] empty")
                continue
            what = f"FONT record {i}"
            r = self.record(off, 48, lo, hi, what)
            name = self.string_ref(r, f"{what} name", lo, hi)
            face = self.string_ref(r + 4, f"{what} face name", lo, hi)
            size_word = self.i32(r + 8, lo, hi)
            size = float(size_word) if size_word >= 0 else struct.unpack("<f", struct.pack("<I", size_word & 0x7FFFFFFF))[0]
            bold, italic, packed, last, entry = (self.i32(r + 4 * k, lo, hi) for k in range(3, 8))
            sx, sy = struct.unpack_from("<ff", self.data, r + 32)
            ascender = self.i32(r + 40, lo, hi)
            glyphs, _ = self.offset_table(r + 44, lo, hi, f"{what} glyph")
            first = packed & 0xFFFF
            page = "no page"
            if entry != 0:
                page = self.page_entry(entry)
                if page is None:
                    self.problem(f"{what} ({name!r}): {entry} is no TPAG entry")
                    page = f"entry {entry}"
            self.out(f"  [{i}] {name!r} face {face!r} size {size:g} bold {bold} italic {italic} first {first}"
                     f" charset {(packed >> 16) & 0xFF} antialias {(packed >> 24) & 0xFF} last {last}"
                     f" scale {sx:g} {sy:g} ascender offset {ascender} {len(glyphs)} glyphs")
            self.out(f"      {page}")
            previous = -1
            for k, g in enumerate(glyphs):
                at = self.record(g, 16, lo, hi, f"glyph {k} of {what}")
                f = struct.unpack_from("<HHHHHhhh", self.data, at)
                if f[7] < 0 or at + 16 + 4 * f[7] > hi:
                    raise Bad(f"glyph {k} of {what} claims {f[7]} kerning pairs, which do not fit the chunk")
                if f[0] <= previous:
                    self.problem(f"glyph {k} of {what} ({name!r}): char {f[0]} does not follow {previous}")
                previous = f[0]
                pairs = [struct.unpack_from("<hh", self.data, at + 16 + 4 * p) for p in range(f[7])]
                kerning = "".join(f" {o}:{a}" for o, a in pairs)
                self.out(f"      {f[0]} at ({f[1]}, {f[2]}) {f[3]}x{f[4]} shift {f[5]} offset {f[6]}"
                         + (f" kerning{kerning}" if pairs else ""))

    def chunk_TAGS(self, lo, hi):
        version = self.u32(lo, lo, hi, "the version")
        if version != 1:
            self.problem(f"TAGS has version {version}; the game reads version 1 only")
        count = self.u32(lo + 4, lo, hi, "the tag count")
        if count > (hi - lo - 8) // 4:
            raise Bad(f"the tag count {count} is longer than the chunk")
        texts = [self.string_ref(lo + 8 + 4 * k, f"TAGS tag {k}", lo, hi) for k in range(count)]
        if len(set(texts)) != len(texts):
            self.problem("TAGS lists a tag text more than once")
        offsets, _ = self.offset_table(lo + 8 + 4 * count, lo, hi, "asset")
        self.out(f"chunk TAGS: version {version} tags {texts}")
        for i, off in enumerate(offsets):
            if off == 0:
                self.out(f"  [{i}] empty")
                continue
            r = self.record(off, 10, lo, hi, f"TAGS asset {i}")
            kind = self.data[r + 1]
            index = self.i32(r + 2, lo, hi)
            refs, _ = self.offset_table(r + 6, lo, hi, f"tag list of asset {i}")
            tags = []
            for k, ref in enumerate(refs):
                self.record(ref, 4, lo, hi, f"tag {k} of TAGS asset {i}")
                tags.append(self.string_ref(ref, f"tag {k} of TAGS asset {i}", lo, hi))
            self.out(f"  [{i}] high {self.data[r]} {ASSET_TYPES.get(kind, '?')}({kind}) index {index} tags {tags}")

    def chunk_TGIN(self, lo, hi):
        version = self.i32(lo, lo, hi, "the version")
        if version > 1:
            self.problem(f"TGIN has version {version}; the game reads versions up to 1")
        offsets, _ = self.offset_table(lo + 4, lo, hi, "group")
        self.out(f"chunk TGIN: version {version}, {len(offsets)} groups")
        for i, off in enumerate(offsets):
            if off == 0:
                self.out(f"  [{i}] empty")
                continue
            r = self.record(off, 24, lo, hi, f"TGIN group {i}")
            name, directory, compress = (self.string_ref(r + 4 * k, f"TGIN group {i} string {k}", lo, hi)
                                         for k in range(3))
            textures, _ = self.offset_table(self.record(self.i32(r + 16, lo, hi), 4, lo, hi,
                                                        f"the texture list of TGIN group {i}"), lo, hi, "texture")
            lists, _ = self.offset_table(self.record(self.i32(r + 20, lo, hi), 4, lo, hi,
                                                     f"the asset lists of TGIN group {i}"), lo, hi, "asset list")
            self.out(f"  [{i}] name {name!r} directory {directory!r} compress {compress!r} "
                     f"loadType {self.i32(r + 12)} textures {textures}")
            for k, lst in enumerate(lists):
                a = self.record(lst, 8, lo, hi, f"asset list {k} of TGIN group {i}")
                kind = self.string_ref(a, f"the kind of asset list {k} of TGIN group {i}", lo, hi)
                n = self.u32(a + 4, lo, hi)
                if n > (hi - a - 8) // 4:
                    raise Bad(f"asset list {k} of TGIN group {i} claims {n} names, past the chunk")
                names = [self.string_ref(a + 8 + 4 * j, f"name {j} of asset list {k}", lo, hi) for j in range(n)]
                self.out(f"      {kind!r}: {names}")

    def chunk_EMBI(self, lo, hi):
        offsets, _ = self.offset_table(lo, lo, hi, "image")
        self.out(f"chunk EMBI: {len(offsets)} images")
        pages = [(p, p + s) for t, _, p, s in self.chunks if t == "TPAG"]
        for i, off in enumerate(offsets):
            r = self.record(off, 8, lo, hi, f"EMBI image {i}")
            name = self.string_ref(r, f"EMBI image {i} name", lo, hi)
            entry = self.i32(r + 4, lo, hi)
            # The texture id sits at byte 20 of a page entry.
            inside = any(p <= entry and entry + 24 <= q for p, q in pages)
            if not inside:
                self.problem(f"EMBI image {i} ({name!r}) points at {entry}, which is no TPAG entry")
            texture = self.u32(entry + 20) if inside else None
            self.out(f"  [{i}] {name!r} page entry of texture {texture}")

    def chunk_TXTR(self, lo, hi):
        offsets, _ = self.offset_table(lo, lo, hi, "texture")
        self.out(f"chunk TXTR: {len(offsets)} textures")
        for i, off in enumerate(offsets):
            r = self.record(off, 20, lo, hi, f"TXTR texture {i}")
            tid, flags = self.u32(r, lo, hi), self.u32(r + 4, lo, hi)
            fmt, image = self.i32(r + 12, lo, hi), self.i32(r + 16, lo, hi)
            if image == 0:
                where = "not in the file"
            else:
                self.record(image, 1, lo, hi, f"the image of TXTR texture {i}")
                head = bytes(self.data[image:image + 8])
                if fmt == 0:
                    where = "PNG in the file" if head == b"\x89PNG\r\n\x1a\n" else "in the file, no PNG signature"
                elif fmt in (1, 2):
                    where = "packed QOI in the file" if head[:4] == b"qoz2" else (
                        "QOI in the file" if head[:4] == b"qoif" else "in the file, no QOI signature")
                else:
                    where = "in the file"
                if where.startswith("in the file, no"):
                    self.problem(f"TXTR texture {i}: {where}")
            self.out(f"  [{i}] id {tid} flags 0x{flags:X} format {fmt} ({TXTR_FORMATS.get(fmt, 'ignored')}) "
                     f"image {where}")

    def chunk_AGRP(self, lo, hi):
        offsets, _ = self.offset_table(lo, lo, hi, "record")
        self.out(f"chunk AGRP: {len(offsets)} audio groups")
        self.audio_groups = len(offsets)
        for i, off in enumerate(offsets):
            if off == 0:
                self.out(f"  [{i}] empty")
                continue
            r = self.record(off, 4, lo, hi, f"AGRP record {i}")
            self.out(f"  [{i}] {self.string_ref(r, f'AGRP record {i} name', lo, hi)!r}")

    def chunk_SOND(self, lo, hi):
        """40-byte sound records: name, kind, 0, source name, effects, volume, pan, group, index of the
        waveform in its group's AUDO list (-1 when streamed), length."""
        offsets, _ = self.offset_table(lo, lo, hi, "record")
        self.out(f"chunk SOND: {len(offsets)} sounds")
        for i, off in enumerate(offsets):
            if off == 0:
                self.out(f"  [{i}] empty")
                continue
            what = f"SOND record {i}"
            r = self.record(off, 40, lo, hi, what)
            name = self.string_ref(r, f"{what} name", lo, hi)
            kind, zero = self.i32(r + 4), self.i32(r + 8)
            orig = self.string_ref(r + 12, f"{what} source name", lo, hi)
            effects = self.i32(r + 16)
            volume, pan = struct.unpack_from("<ff", self.data, r + 20)
            group, index = self.i32(r + 28), self.i32(r + 32)
            length = struct.unpack_from("<f", self.data, r + 36)[0]
            if kind not in SOUND_KINDS:
                self.problem(f"{what} ({name!r}) has the kind {kind}, which game files do not carry")
            if zero != 0:
                self.problem(f"{what} ({name!r}): the word at +8 is {zero}, not 0")
            streamed = kind in (1, 100)
            if streamed and index != -1:
                self.problem(f"{what} ({name!r}) is streamed but names waveform {index}")
            if not streamed and index < 0:
                self.problem(f"{what} ({name!r}) is not streamed but has no waveform")
            if not streamed and index >= 0:
                self.sound_waveforms.setdefault(group, []).append((index, name))
            self.sound_groups.append((group, name))
            self.out(f"  [{i}] {name!r} kind {kind} ({SOUND_KINDS.get(kind, 'unknown')}) source {orig!r} "
                     f"effects {effects} volume {volume:g} pan {pan:g} group {group} index {index} "
                     f"length {length:g}")

    def chunk_AUDO(self, lo, hi):
        """Waveforms: count, offsets, then {u32 size, the bytes} each (group 0's in a game, one group's
        in an audio-group file)."""
        offsets, _ = self.offset_table(lo, lo, hi, "waveform")
        self.out(f"chunk AUDO: {len(offsets)} waveforms")
        self.waveform_count = len(offsets)
        for i, off in enumerate(offsets):
            if off == 0:
                self.out(f"  [{i}] empty")
                continue
            r = self.record(off, 4, lo, hi, f"AUDO waveform {i}")
            size = self.u32(r, lo, hi)
            self.need(r + 4, size, lo, hi, f"the {size} bytes of AUDO waveform {i}")
            head = bytes(self.data[r + 4:r + 8])
            kind = {b"RIFF": "RIFF WAVE", b"OggS": "Ogg"}.get(head, "unknown data")
            if kind == "unknown data":
                self.problem(f"AUDO waveform {i} starts with {head!r}, neither RIFF nor OggS")
            self.out(f"  [{i}] {size} bytes, {kind}")

    def check_audio(self):
        """Sounds against the groups and group 0's waveforms; returns the other groups that need a file."""
        if "SOND" not in (c[0] for c in self.chunks):
            return []
        for group, name in self.sound_groups:
            if not 0 <= group < self.audio_groups:
                self.problem(f"sound {name!r} is in audio group {group}; the game has {self.audio_groups}")
        for group, entries in self.sound_waveforms.items():
            if sorted(index for index, _ in entries) != list(range(len(entries))):
                self.problem(f"the waveform indices of audio group {group} are not 0..{len(entries) - 1}")
        own = len(self.sound_waveforms.get(0, []))
        if self.waveform_count is None and own:
            self.problem("sounds of audio group 0 have waveforms but the game has no AUDO chunk")
        elif self.waveform_count is not None and self.waveform_count != own:
            self.problem(f"AUDO holds {self.waveform_count} waveforms, audio group 0 has {own}")
        return sorted((g, len(e)) for g, e in self.sound_waveforms.items() if g > 0)

    def chunk_TPAG(self, lo, hi):
        offsets, _ = self.offset_table(lo, lo, hi, "entry")
        self.out(f"chunk TPAG: {len(offsets)} entries")
        for i, off in enumerate(offsets):
            self.record(off, 24, lo, hi, f"TPAG entry {i}")
            self.out(f"  [{i}] {self.page_entry(off)}")


def main(argv):
    args = list(argv[1:])
    dump = "--dump" in args
    expect = None
    if "--expect" in args:
        k = args.index("--expect")
        if k + 1 >= len(args):
            print("wadcheck: --expect needs a file", file=sys.stderr)
            return 2
        expect = args[k + 1]
        del args[k:k + 2]
    args = [a for a in args if a != "--dump"]
    if len(args) != 1 or args[0].startswith("-"):
        print(__doc__, file=sys.stderr)
        return 2
    path = args[0]
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as e:
        print(f"wadcheck: {path}: {e.strerror}", file=sys.stderr)
        return 1
    game = Game(data)
    game.check()
    groups = game.group_files
    problems = [f"{path}: {p}" for p in game.problems]
    lines = game.lines
    # Every other audio group with waveforms has its file beside the game: a game file of its own
    # with AUDO at byte 8 (its count at 16) and an empty STRG.
    for group, count in groups:
        name = f"audiogroup{group}.dat"
        group_path = os.path.join(os.path.dirname(path), name)
        try:
            with open(group_path, "rb") as f:
                group_data = f.read()
        except OSError as e:
            problems.append(f"{group_path}: {e.strerror}")
            continue
        g = Game(group_data)
        g.check()
        tags = [c[0] for c in g.chunks]
        if tags != ["AUDO", "STRG"] or g.chunks[0][1] != 8:
            g.problem(f"the chunks are {tags}, not AUDO at byte 8 and STRG")
        if g.strings:
            g.problem(f"STRG holds {len(g.strings)} strings, not 0")
        if g.waveform_count != count:
            g.problem(f"AUDO holds {g.waveform_count} waveforms, audio group {group} has {count}")
        lines += [f"{name}:"] + ["  " + line for line in g.lines]
        problems += [f"{group_path}: {p}" for p in g.problems]
    text = "".join(line + "\n" for line in lines)
    if dump:
        sys.stdout.write(text)
    status = 0
    for p in problems:
        print(f"wadcheck: {p}", file=sys.stderr)
        status = 1
    if expect is not None:
        with open(expect, encoding="utf-8") as f:
            wanted = f.read()
        if wanted != text:
            print(f"wadcheck: {path}: the dump differs from {expect}:", file=sys.stderr)
            import difflib
            sys.stderr.writelines(difflib.unified_diff(wanted.splitlines(True), text.splitlines(True),
                                                       expect, "this file"))
            status = 1
    return status


if __name__ == "__main__":
    sys.exit(main(sys.argv))
