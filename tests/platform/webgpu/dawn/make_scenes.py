#!/usr/bin/env python3
"""Writes the scene table that the software device and Dawn both draw (scenes.json).

Every scene is a tiny target drawn with one render pass (and copies after it) and read back; a
scene with a broken descriptor is refused by both, and that is compared too. Quads are expanded
into triangles here so that both drawing programs only read vertex lists.

Vertex: clip x, y, z, w, then four floats (a colour, or u, v for the textured shader).
"""
import json
import struct
import sys

SHADERS = {
    "colour": """struct VOut { @builtin(position) pos: vec4f, @location(0) colour: vec4f };
@vertex fn vs(@location(0) pos: vec4f, @location(1) colour: vec4f) -> VOut { return VOut(pos, colour); }
@fragment fn fs(@location(0) colour: vec4f) -> @location(0) vec4f { return colour; }
""",
    "textured": """@group(0) @binding(0) var s: sampler;
@group(0) @binding(1) var t: texture_2d<f32>;
struct VOut { @builtin(position) pos: vec4f, @location(0) uv: vec2f };
@vertex fn vs(@location(0) pos: vec4f, @location(1) data: vec4f) -> VOut { return VOut(pos, data.xy); }
@fragment fn fs(@location(0) uv: vec2f) -> @location(0) vec4f { return textureSample(t, s, uv); }
""",
}

FACTORS = ["zero", "one", "src", "one-minus-src", "src-alpha", "one-minus-src-alpha", "dst", "one-minus-dst",
           "dst-alpha", "one-minus-dst-alpha", "src-alpha-saturated", "constant", "one-minus-constant"]
COMPARES = ["never", "less", "equal", "less-equal", "greater", "not-equal", "greater-equal", "always"]
STENCIL_OPS = ["keep", "zero", "replace", "invert", "increment-clamp", "decrement-clamp", "increment-wrap",
               "decrement-wrap"]


def b(v):
    """A byte value as an exact unorm float."""
    return v / 255.0


SRC = [b(51), b(102), b(153), b(204)]      # 0.2 0.4 0.6 0.8
DST = [b(153), b(51), b(255), b(102)]      # 0.6 0.2 1.0 0.4
CONSTANT = [b(102), b(153), b(51), b(255)]


def quad(x0, y0, x1, y1, data, z=0.0, uv=None):
    """Two clockwise triangles over a clip-space rectangle, y up; uv = (u0, v0, u1, v1) top-left first."""
    if uv:
        u0, v0, u1, v1 = uv
        d = {"tl": [u0, v0, 0, 0], "tr": [u1, v0, 0, 0], "bl": [u0, v1, 0, 0], "br": [u1, v1, 0, 0]}
    else:
        d = {k: list(data) for k in ("tl", "tr", "bl", "br")}
    tl, tr, bl, br = [x0, y1, z, 1] + d["tl"], [x1, y1, z, 1] + d["tr"], [x0, y0, z, 1] + d["bl"], \
        [x1, y0, z, 1] + d["br"]
    return tl + tr + bl + tr + br + bl


def cell(col, row, cols, rows, data, z=0.0):
    """The quad covering one pixel cell of a cols x rows target."""
    x0, x1 = col * 2.0 / cols - 1, (col + 1) * 2.0 / cols - 1
    y1, y0 = 1 - row * 2.0 / rows, 1 - (row + 1) * 2.0 / rows
    return quad(x0, y0, x1, y1, data, z)


def px(x, w):
    """Clip x of a framebuffer position."""
    return x * 2.0 / w - 1


def py(y, h):
    """Clip y of a framebuffer position (y down in the framebuffer)."""
    return 1 - y * 2.0 / h


def pipeline(shader="colour", **options):
    p = {"shader": shader, "topology": "triangle-list", "instanceBuffer": None, "blend": None, "writeMask": 15,
         "depthStencil": None, "cullMode": "none",
         "frontFace": "ccw", "targetFormat": "rgba8unorm", "vertexStride": 32,
         "attributes": [{"format": "float32x4", "offset": 0, "shaderLocation": 0},
                        {"format": "float32x4", "offset": 16, "shaderLocation": 1}]}
    p.update(options)
    return p


def blend(op, src, dst, alpha=None):
    return {"color": {"operation": op, "srcFactor": src, "dstFactor": dst},
            "alpha": alpha or {"operation": op, "srcFactor": src, "dstFactor": dst}}


def depth_state(fmt, compare="always", write=False, front=None, back=None, read=0xFF, mask=0xFF):
    keep = {"compare": "always", "failOp": "keep", "depthFailOp": "keep", "passOp": "keep"}
    return {"format": fmt, "depthWriteEnabled": write, "depthCompare": compare, "stencilFront": front or keep,
            "stencilBack": back or keep, "stencilReadMask": read, "stencilWriteMask": mask}


def scene(name, width, height, draws, clear=(0, 0, 0, 0), tolerance=0, **extra):
    """A scene; `known` marks a difference between the devices that is known and not yet mended."""
    s = {"name": name, "known": None, "comparePixels": True, "format": "rgba8unorm", "uniformOffset": 0,
         "width": width, "height": height, "clear": list(clear), "tolerance": tolerance,
         "depthStencil": None, "texture": None, "sampler": None, "buffer": None, "copies": [], "draws": draws}
    s.update(extra)
    s["texelBytes"] = TEXEL_BYTES[s["format"]]
    if s["texture"]:
        s["texture"].setdefault("format", "rgba8unorm")
        s["texture"]["texelBytes"] = TEXEL_BYTES[s["texture"]["format"]]
    s["channelBytes"] = CHANNEL_BYTES.get(s["format"], 1)  # the tolerance counts units of a channel
    return s


CHANNEL_BYTES = {"rgba16float": 2, "r32float": 4, "rgba32float": 4}
TEXEL_BYTES = {"rgba8unorm": 4, "bgra8unorm": 4, "r8unorm": 1, "rg8unorm": 2, "rgba16float": 8, "r32float": 4,
               "rgba32float": 16}


def draw(pipe, vertices, **extra):
    d = {"pipeline": pipe, "vertices": vertices, "vertexCount": len(vertices) // 8, "stencilReference": 0,
         "blendConstant": CONSTANT, "viewport": None, "scissor": None,
         # Indexed draws: indices (with indexFormat, firstIndex, baseVertex); instanced draws: instance
         # data for the pipeline's instanceBuffer.
         "indices": None, "indexFormat": "uint16", "firstIndex": 0, "baseVertex": 0,
         "instanceData": None, "instanceCount": 1, "firstInstance": 0,
         "vertexHex": None}  # the vertex buffer as bytes, in place of the floats of `vertices`
    d.update(extra)
    return d


scenes = []

# Blending: one column a case, the draw colour SRC over the clear colour DST. With one product a
# channel (or none) the result is exact; where two products are added or subtracted a device may
# round each to the target's precision first (Mesa does), so those may be one unit apart.
for name, tolerance, cases in [
    ("blend source factors", 0, [blend("add", f, "zero") for f in FACTORS]),
    ("blend destination factors", 0, [blend("add", "zero", f) for f in FACTORS]),
    ("blend operations", 0, [blend(op, "one", "one") for op in ("add", "subtract", "reverse-subtract", "min", "max")] +
     [blend(op, "one", "zero") for op in ("subtract", "reverse-subtract")] +
     [blend("reverse-subtract", "zero", "one-minus-src-alpha"), blend("subtract", "constant", "zero")]),
    ("blend operations over two products", 1,
     [blend(op, s, d) for op in ("add", "subtract", "reverse-subtract")
      for s, d in (("src-alpha", "one-minus-src-alpha"), ("dst", "src"), ("one-minus-dst-alpha", "constant"))] +
     [blend("add", "src-alpha", "one-minus-src-alpha", {"operation": "max", "srcFactor": "one", "dstFactor": "one"})]),
]:
    scenes.append(scene(name, len(cases), 1, [draw(pipeline(blend=c), cell(i, 0, len(cases), 1, SRC))
                                               for i, c in enumerate(cases)], clear=DST, tolerance=tolerance))

masks = [0, 1, 2, 4, 8, 5, 10, 15]
scenes.append(scene("colour write masks", len(masks), 1,
                    [draw(pipeline(writeMask=m), cell(i, 0, len(masks), 1, SRC)) for i, m in enumerate(masks)],
                    clear=DST))

# Colours between byte values (and outside 0..1) become the nearest byte, clamped.
scenes.append(scene("clear and draw colours between byte values", 2, 1,
                    [draw(pipeline(), cell(1, 0, 2, 1, [0.66, 0.999, -0.25, 0.5021]))],
                    clear=(0.33, -0.5, 1.7, 0.004)))

# A target whose channels are stored blue first: the pipeline and the pass name the format, the
# read-back bytes come in the texture's own order.
scenes.append(scene("bgra8unorm target", 4, 1,
                    [draw(pipeline(targetFormat="bgra8unorm", blend=blend("add", "src-alpha", "zero")),
                          cell(0, 0, 4, 1, SRC)),
                     draw(pipeline(targetFormat="bgra8unorm", writeMask=1), cell(1, 0, 4, 1, SRC)),
                     draw(pipeline(targetFormat="bgra8unorm", writeMask=4), cell(2, 0, 4, 1, SRC))],
                    clear=DST, format="bgra8unorm"))

# Targets of other formats: fewer channels, half floats (blended) and floats, with colours outside
# 0..1 that only the float formats keep. A value between two half floats may be rounded to either
# (Mesa rounds toward zero, we to the nearest), so half floats may be one unit apart.
for fmt, blended, tolerance in [("r8unorm", True, 0), ("rg8unorm", True, 0), ("rgba16float", True, 1),
                                ("r32float", False, 0), ("rgba32float", False, 0)]:
    wide = [1.5, -0.25, 0.3, 0.75]
    cases = [draw(pipeline(targetFormat=fmt, blend=blend("add", "one", "dst") if blended else None),
                  cell(0, 0, 3, 1, SRC)),
             draw(pipeline(targetFormat=fmt), cell(1, 0, 3, 1, wide)),
             draw(pipeline(targetFormat=fmt, writeMask=2), cell(2, 0, 3, 1, SRC))]
    # The float targets clear to values that half floats hold exactly, so that only the last
    # conversion may round differently.
    clear = DST if fmt.endswith("unorm") else (0.625, 0.25, 1.0, 0.375)
    scenes.append(scene(fmt + " target", 3, 1, cases, clear=clear, format=fmt, tolerance=tolerance))

# Depth: one column a compare function, one row a depth against the cleared 0.5.
depths = [0.25, 0.5, 0.75]
scenes.append(scene("depth compare functions", len(COMPARES), len(depths),
                    [draw(pipeline(depthStencil=depth_state("depth32float", c)),
                          cell(i, j, len(COMPARES), len(depths), SRC, z))
                     for i, c in enumerate(COMPARES) for j, z in enumerate(depths)],
                    depthStencil={"format": "depth32float", "depthClear": 0.5, "stencilClear": 0}))
# Depth writes: the near quad drawn first hides the far one drawn after it where they overlap.
ws = depth_state("depth32float", "less", True)
scenes.append(scene("depth writes", 8, 8,
                    [draw(pipeline(depthStencil=ws), quad(-1, -1, 0.5, 0.5, SRC, 0.3)),
                     draw(pipeline(depthStencil=ws), quad(-0.5, -0.5, 1, 1, [b(255), 0, 0, b(255)], 0.6)),
                     draw(pipeline(depthStencil=depth_state("depth32float", "less", False)),
                          quad(-1, 0, 1, 1, [0, b(255), 0, b(255)], 0.1)),
                     draw(pipeline(depthStencil=ws), quad(-1, -1, 1, -0.5, [0, 0, b(255), b(255)], 0.1))],
                    depthStencil={"format": "depth32float", "depthClear": 1.0, "stencilClear": 0}))

# A sloped triangle drawn again over itself: the same vertices give the same depths, so less-equal
# passes everywhere and less nowhere, whatever the interpolation's rounding.
slope = [-1, -1, 0.1, 1] + SRC + [1, -1, 0.5, 1] + SRC + [-1, 1, 0.9, 1] + SRC


def recolour(points, colour):
    return [v for i in range(3) for v in points[i * 8:i * 8 + 4] + colour]


scenes.append(scene("depth of a sloped triangle drawn again", 8, 8,
                    [draw(pipeline(depthStencil=ws), slope),
                     draw(pipeline(depthStencil=depth_state("depth32float", "less-equal", False)),
                          recolour(slope, [0, b(255), 0, b(255)])),
                     draw(pipeline(depthStencil=depth_state("depth32float", "less", False)),
                          recolour(slope, [b(255), 0, 0, b(255)]))],
                    depthStencil={"format": "depth32float", "depthClear": 1.0, "stencilClear": 0}))


def stencil_readout(cols):
    """Eight additive draws that turn the stencil value into the red channel, one bit each."""
    out = []
    for bit in range(8):
        eq = {"compare": "equal", "failOp": "keep", "depthFailOp": "keep", "passOp": "keep"}
        ds = depth_state("depth24plus-stencil8", front=eq, back=eq, read=1 << bit, mask=0)
        out.append(draw(pipeline(depthStencil=ds, blend=blend("add", "one", "one")),
                        quad(-1, -1, 1, 1, [b(1 << bit), 0, 0, 0]), stencilReference=1 << bit))
    return out


# Stencil: each column runs one operation over the cleared 5 (or a value set first), then the value
# is read out through the colour.
stencil_cases = []
for op in STENCIL_OPS:
    stencil_cases.append((None, {"compare": "always", "failOp": "keep", "depthFailOp": "keep", "passOp": op}, 0.5,
                          0xFF, 0x37))
for op in ("decrement-clamp", "decrement-wrap"):
    stencil_cases.append((0, {"compare": "always", "failOp": "keep", "depthFailOp": "keep", "passOp": op}, 0.5,
                          0xFF, 0))
for op in ("increment-clamp", "increment-wrap"):
    stencil_cases.append((255, {"compare": "always", "failOp": "keep", "depthFailOp": "keep", "passOp": op}, 0.5,
                          0xFF, 255))
stencil_cases += [
    (None, {"compare": "never", "failOp": "invert", "depthFailOp": "zero", "passOp": "replace"}, 0.5, 0xFF, 0x37),
    (None, {"compare": "always", "failOp": "invert", "depthFailOp": "zero", "passOp": "replace"}, 0.9, 0xFF, 0x37),
    (None, {"compare": "always", "failOp": "keep", "depthFailOp": "keep", "passOp": "replace"}, 0.5, 0x0C, 0x3A),
    (None, {"compare": "less", "failOp": "increment-clamp", "depthFailOp": "keep", "passOp": "invert"}, 0.5, 0xFF, 9),
    (None, {"compare": "less", "failOp": "increment-clamp", "depthFailOp": "keep", "passOp": "invert"}, 0.5, 0xFF, 3),
    (None, {"compare": "always", "failOp": "keep", "depthFailOp": "keep", "passOp": "replace"}, 0.5, 0xFF, 0x1A7),
    (None, {"compare": "equal", "failOp": "keep", "depthFailOp": "keep", "passOp": "invert"}, 0.5, 0xFF, 0x105),
]
cols = len(stencil_cases)
stencil_draws = []
for i, (initial, face, z, mask, ref) in enumerate(stencil_cases):
    if initial is not None:
        set_face = {"compare": "always", "failOp": "keep", "depthFailOp": "keep", "passOp": "replace"}
        stencil_draws.append(draw(pipeline(writeMask=0, depthStencil=depth_state(
            "depth24plus-stencil8", front=set_face, back=set_face)), cell(i, 0, cols, 1, SRC),
            stencilReference=initial))
    ds = depth_state("depth24plus-stencil8", "less", False, front=face, back=face, mask=mask)
    stencil_draws.append(draw(pipeline(writeMask=0, depthStencil=ds), cell(i, 0, cols, 1, SRC, z),
                              stencilReference=ref))
scenes.append(scene("stencil operations", cols, 1, stencil_draws + stencil_readout(cols),
                    depthStencil={"format": "depth24plus-stencil8", "depthClear": 0.7, "stencilClear": 5}))

# Front and back faces: the quads are clockwise, so with a counter-clockwise front they take the
# back state; culling removes one or the other.
front = {"compare": "always", "failOp": "keep", "depthFailOp": "keep", "passOp": "replace"}
back = {"compare": "always", "failOp": "keep", "depthFailOp": "keep", "passOp": "invert"}
face_draws = []
for i, (ff, cull) in enumerate([("ccw", "none"), ("cw", "none"), ("ccw", "back"), ("cw", "back"), ("ccw", "front"),
                                ("cw", "front")]):
    face_draws.append(draw(pipeline(writeMask=0, frontFace=ff, cullMode=cull,
                                    depthStencil=depth_state("depth24plus-stencil8", front=front, back=back)),
                           cell(i, 0, 6, 1, SRC), stencilReference=0x21))
scenes.append(scene("stencil front and back faces", 6, 1, face_draws + stencil_readout(6),
                    depthStencil={"format": "depth24plus-stencil8", "depthClear": 1.0, "stencilClear": 5}))

# The fill rule: every triangle adds 0x40 to red, so a pixel covered twice by triangles that share an
# edge shows 0x80 and one left out shows 0.
add = pipeline(blend=blend("add", "one", "one"))
Q = [b(64), 0, 0, b(64)]
W, H = 8, 8


def tri(*points):
    """A triangle through framebuffer positions."""
    out = []
    for x, y in points:
        out += [px(x, W), py(y, H), 0, 1] + Q
    return out


# A quad split on its diagonal, with every edge through pixel centres; a fan of four triangles
# around a centre; and a strip of thin triangles sharing slanted edges.
scenes.append(scene("fill rule on shared edges", W, H, [
    draw(add, tri((1.5, 1.5), (6.5, 1.5), (1.5, 6.5)) + tri((6.5, 1.5), (6.5, 6.5), (1.5, 6.5))),
]))
scenes.append(scene("fill rule on a fan", W, H, [
    draw(add, tri((4, 4), (0.5, 0.5), (7.5, 0.5)) + tri((4, 4), (7.5, 0.5), (7.5, 7.5)) +
         tri((4, 4), (7.5, 7.5), (0.5, 7.5)) + tri((4, 4), (0.5, 7.5), (0.5, 0.5))),
]))
scenes.append(scene("fill rule on slanted strips", W, H, [
    draw(add, tri((0, 0.5), (8, 2.5), (0, 3.5)) + tri((8, 2.5), (8, 5.5), (0, 3.5)) +
         tri((0, 3.5), (8, 5.5), (0, 7.5))),
]))
# Pixel centres exactly on a single triangle's top, bottom, left and right edges.
for name, points in [("top edge", ((1.5, 2.5), (6.5, 2.5), (4, 7))),
                     ("bottom edge", ((4, 0.5), (6.5, 5.5), (1.5, 5.5))),
                     ("left edge", ((2.5, 0.5), (7, 4), (2.5, 7.5))), ("right edge", ((5.5, 0.5), (5.5, 7.5), (1, 4))),
                     ("vertex on a centre", ((3.5, 3.5), (7.5, 3.5), (3.5, 7.5)))]:
    scenes.append(scene("pixel centres on the " + name if "edge" in name else "pixel centres at a " + name, W, H,
                        [draw(add, tri(*points))]))

# A triangle far larger than the target, so that it is clipped, whose long edge runs through pixel
# centres; once with w = 1 and once with every coordinate scaled by w = 2 (the same triangle on
# screen), once with mixed w.
def big(ws):
    points = [(-3, 3.25), (3.25, -3), (-3, -3)]
    return [v for (x, y), w in zip(points, ws) for v in [x * w, y * w, 0, w] + Q]


for name, ws in [("w of 1", (1, 1, 1)), ("w of 2", (2, 2, 2)), ("mixed w", (1, 4, 0.5))]:
    scenes.append(scene("clipped triangle with an edge on pixel centres, " + name, W, H, [draw(add, big(ws))]))

# A strip of four triangles: every other one is wound the other way round in the vertex order, but
# a strip keeps the first triangle's facing, so culling keeps all or none.
strip = [v for x, y in [(0.5, 7.5), (0.5, 0.5), (3.5, 7.5), (3.5, 0.5), (7.5, 7.5), (7.5, 0.5)]
         for v in [px(x, W), py(y, H), 0, 1] + Q]
for cull in ("none", "back", "front"):
    scenes.append(scene("triangle strip culling " + cull, W, H,
                        [draw(pipeline(blend=blend("add", "one", "one"), topology="triangle-strip", cullMode=cull),
                              strip)]))

# Indexed and instanced draws: a grid of nine corner points, triangles picked by index (past a
# first index, and from a base vertex); instances from a first instance on, each adding its colour
# from a second buffer.
grid = [v for j in range(3) for i in range(3) for v in [px(1 + 3 * i, W), py(1 + 3 * j, H), 0, 1] + Q]
cells = [0, 1, 3, 1, 4, 3, 4, 5, 8, 5, 8, 7]
instanced = pipeline(blend=blend("add", "one", "one"),
                     attributes=[{"format": "float32x4", "offset": 0, "shaderLocation": 0}],
                     instanceBuffer={"stride": 16, "attributes": [{"format": "float32x4", "offset": 0,
                                                                   "shaderLocation": 1}]})
for fmt in ("uint16", "uint32"):
    scenes.append(scene("indexed draws with " + fmt + " indices", W, H, [
        draw(add, grid, indices=[7, 7, 7] + cells, indexFormat=fmt, firstIndex=3, vertexCount=12),
        draw(add, [0.0] * 8 * 2 + grid, indices=[2, 3, 5], indexFormat=fmt, baseVertex=2, vertexCount=3),
    ]))
scenes.append(scene("instanced draws with a per-instance colour", W, H, [
    draw(instanced, grid, indices=cells[:6], vertexCount=6, instanceCount=3, firstInstance=1,
         instanceData=[0, 0, 0, 0] + [b(16), 0, 0, 0] + [0, b(32), 0, 0] + [0, 0, b(48), 0]),
]))

# Vertex formats: the colour attribute (location 1, at byte 16 of a 32-byte vertex) in each float
# format; one column each, the vertex data packed as bytes.
def packed(fmt, values):
    kind, _, count = fmt.partition("x")
    count = int(count or 1)
    code = {"unorm8": "B", "snorm8": "b", "unorm16": "H", "snorm16": "h", "float16": "e", "float32": "f"}[kind]
    return struct.pack("<" + code * count, *values[:count])


colour_formats = [
    ("unorm8x2", [51, 204]), ("unorm8x4", [51, 102, 153, 204]), ("snorm8x2", [64, -128]),
    ("snorm8x4", [127, 100, -127, 33]), ("unorm16x2", [13107, 65535]), ("unorm16x4", [0, 21845, 43690, 30000]),
    ("snorm16x2", [16384, -32768]), ("snorm16x4", [32767, 10000, 20000, -5]), ("float16x2", [0.25, 0.75]),
    ("float16x4", [0.1, 0.5, 0.9, 1.5]), ("float32", [0.6]), ("float32x2", [0.2, 0.31]),
    ("float32x3", [0.71, 0.05, 0.95]),
]  # no value lands within float rounding of half a byte, where devices may round either way
format_draws = []
for i, (fmt, values) in enumerate(colour_formats):
    corners = cell(i, 0, len(colour_formats), 1, [0, 0, 0, 0])
    data = b"".join(struct.pack("<4f", *corners[v * 8:v * 8 + 4]) + packed(fmt, values).ljust(16, b"\0")
                    for v in range(6))
    pipe = pipeline(attributes=[{"format": "float32x4", "offset": 0, "shaderLocation": 0},
                                {"format": fmt, "offset": 16, "shaderLocation": 1}])
    format_draws.append(draw(pipe, [], vertexHex=data.hex(), vertexCount=6))
scenes.append(scene("vertex formats of the colour attribute", len(colour_formats), 1, format_draws,
                    clear=(0, 0, 0, 0)))

# Points: a point covers the pixel it falls in.
def at(*points):
    return [v for x, y in points for v in [px(x, W), py(y, H), 0, 1] + Q]


scenes.append(scene("points", W, H, [draw(pipeline(blend=blend("add", "one", "one"), topology="point-list"),
                                          at((0.5, 0.5), (3.2, 4.7), (7.9, 7.1), (5.5, 2.5), (5.5, 2.5)))]))
# Which end pixels a line covers is each device's own (Mesa and we differ at lines that start or end
# on pixel centres): lines are compared only by their refusal.
scenes.append(scene("lines", W, H, [draw(pipeline(blend=blend("add", "one", "one"), topology="line-list"),
                                         at((0.5, 1.5), (7.5, 1.5), (2.5, 0.5), (2.5, 7.5)))],
                    comparePixels=False))

# Viewports (with a depth range) and scissor rectangles, one draw each over the whole clip space.
depth_less = depth_state("depth32float", "less", True)
scenes.append(scene("viewports and scissors", W, H, [
    draw(pipeline(depthStencil=depth_less), quad(-1, -1, 1, 1, SRC, 0.5), viewport=[1, 2, 4, 3, 0.2, 0.6]),
    draw(pipeline(depthStencil=depth_less), quad(-1, -1, 1, 1, [b(255), 0, 0, b(255)], 0.5),
         viewport=[3, 0, 5, 8, 0.0, 1.0]),
    draw(pipeline(depthStencil=depth_less), quad(-1, -1, 1, 1, [0, b(255), 0, b(255)], 0.0),
         scissor=[2, 5, 5, 2]),
    draw(pipeline(depthStencil=depth_state("depth32float")), quad(-1, -1, 1, 1, [0, 0, b(255), b(255)]),
         scissor=[6, 0, 2, 1]),
], depthStencil={"format": "depth32float", "depthClear": 1.0, "stencilClear": 0}))

# Samplers: a 4x4 texture over an 8x8 target with texture coordinates from -0.6 to 1.4, so each
# sample falls a fraction between texels and outside the texture on both sides.
for mode in ("repeat", "mirror-repeat", "clamp-to-edge"):
    for filt in ("nearest", "linear"):
        scenes.append(scene("sampler %s %s" % (mode, filt), 8, 8,
                            [draw(pipeline("textured"), quad(-1, -1, 1, 1, None, 0, (-0.6, -0.6, 1.4, 1.4)))],
                            tolerance=1 if filt == "linear" else 0,
                            texture={"width": 4, "height": 4, "pattern": 3},
                            sampler={"addressModeU": mode, "addressModeV": mode, "magFilter": filt,
                                     "minFilter": filt, "lodMinClamp": 0, "lodMaxClamp": 32}))
scenes.append(scene("sampler clamp and repeat per axis", 8, 8,
                    [draw(pipeline("textured"), quad(-1, -1, 1, 1, None, 0, (-0.55, -0.45, 1.45, 1.55)))],
                    texture={"width": 4, "height": 4, "pattern": 5},
                    sampler={"addressModeU": "clamp-to-edge", "addressModeV": "mirror-repeat",
                             "magFilter": "nearest", "minFilter": "nearest", "lodMinClamp": 0, "lodMaxClamp": 32}))

scenes.append(scene("sampler magnified with the magnification filter", 8, 8,
                    [draw(pipeline("textured"), quad(-1, -1, 1, 1, None, 0, (-0.6, -0.6, 1.4, 1.4)))],
                    tolerance=1, texture={"width": 4, "height": 4, "pattern": 5},
                    sampler={"addressModeU": "repeat", "addressModeV": "mirror-repeat", "magFilter": "linear",
                             "minFilter": "nearest", "lodMinClamp": 0, "lodMaxClamp": 32}))
# Sampled textures of fewer channels or blue first: missing channels read as 0, alpha as 1.
for fmt in ("r8unorm", "rg8unorm", "bgra8unorm"):
    for filt in ("nearest", "linear"):
        scenes.append(scene("sampled %s texture %s" % (fmt, filt), 8, 8,
                            [draw(pipeline("textured"), quad(-1, -1, 1, 1, None, 0, (-0.3, -0.3, 1.7, 1.7)))],
                            tolerance=1 if filt == "linear" else 0,
                            texture={"width": 4, "height": 4, "pattern": 13, "format": fmt},
                            sampler={"addressModeU": "repeat", "addressModeV": "clamp-to-edge", "magFilter": filt,
                                     "minFilter": filt, "lodMinClamp": 0, "lodMaxClamp": 32}))
# Minified: an 8x8 texture over a 4x4 target, so the minification filter applies (the texture has
# one level), here linear while the magnification filter is nearest.
scenes.append(scene("sampler minified with the minification filter", 4, 4,
                    [draw(pipeline("textured"), quad(-1, -1, 1, 1, None, 0, (0.1, 0.1, 1.1, 1.1)))],
                    tolerance=1, texture={"width": 8, "height": 8, "pattern": 9},
                    known="our fragments carry no derivatives, so our device always samples with the "
                          "magnification filter",
                    sampler={"addressModeU": "repeat", "addressModeV": "repeat", "magFilter": "nearest",
                             "minFilter": "linear", "lodMinClamp": 0, "lodMaxClamp": 32}))


# Copies through buffers whose rows are 256 bytes apart, with offsets, between textures.
def copy_scene(name, copies, buffer_size=2048, **extra):
    return scene(name, 8, 8, [], clear=DST, texture={"width": 4, "height": 4, "pattern": 7},
                 buffer={"size": buffer_size, "pattern": 11}, copies=copies, **extra)


scenes.append(copy_scene("buffer to texture with 256-byte rows", [
    {"op": "bufferToTexture", "offset": 260, "bytesPerRow": 256, "rowsPerImage": 4, "to": "target",
     "origin": [2, 3], "size": [5, 4]}]))
scenes.append(copy_scene("texture to texture", [
    {"op": "textureToTexture", "from": "texture", "fromOrigin": [1, 1], "to": "target", "origin": [4, 0],
     "size": [3, 3]}]))
scenes.append(copy_scene("texture to buffer and back", [
    {"op": "textureToTexture", "from": "texture", "fromOrigin": [0, 0], "to": "target", "origin": [0, 0],
     "size": [4, 4]},
    {"op": "textureToBuffer", "from": "target", "fromOrigin": [1, 1], "offset": 512, "bytesPerRow": 256,
     "rowsPerImage": 3, "size": [3, 3]},
    {"op": "bufferToTexture", "offset": 512, "bytesPerRow": 256, "rowsPerImage": 3, "to": "target",
     "origin": [5, 5], "size": [3, 3]}]))

# Descriptors one of which is wrong: both must refuse the scene (or both accept it).
good = pipeline()
vb_attrs = good["attributes"]
refusals = [
    ("min blend with a factor other than one", dict(pipeline=pipeline(blend=blend("min", "src-alpha", "one")))),
    ("max blend with factors of one", dict(pipeline=pipeline(blend=blend("max", "one", "one")))),
    ("vertex stride above 2048", dict(pipeline=pipeline(vertexStride=2052))),
    ("vertex stride of 2048", dict(pipeline=pipeline(vertexStride=2048), vertexCount=1)),
    ("vertex stride not a multiple of 4", dict(pipeline=pipeline(vertexStride=30))),
    ("attribute past the stride", dict(pipeline=pipeline(attributes=[
        vb_attrs[0], {"format": "float32x4", "offset": 20, "shaderLocation": 1}]))),
    ("attribute offset not a multiple of 4", dict(pipeline=pipeline(attributes=[
        vb_attrs[0], {"format": "float32x2", "offset": 18, "shaderLocation": 1}]))),
    ("two attributes at one location", dict(pipeline=pipeline(attributes=[
        vb_attrs[0], {"format": "float32x4", "offset": 16, "shaderLocation": 0}]))),
    ("pipeline format differs from the target", dict(pipeline=pipeline(targetFormat="bgra8unorm"))),
    ("draw past the vertex buffer", dict(vertexCount=7)),
    ("depth state without a depth attachment", dict(pipeline=pipeline(depthStencil=depth_state("depth32float")))),
    ("attribute location 16", dict(pipeline=pipeline(attributes=[
        vb_attrs[0], {"format": "float32x4", "offset": 16, "shaderLocation": 16}]))),
    ("write mask above 15", dict(pipeline=pipeline(writeMask=16))),
    ("blending a float32 target", dict(pipeline=pipeline(targetFormat="r32float", blend=blend("add", "one", "one")),
                                       format="r32float")),
    ("stencil writes without a stencil aspect", dict(
        pipeline=pipeline(depthStencil=depth_state("depth32float", front={
            "compare": "always", "failOp": "keep", "depthFailOp": "keep", "passOp": "replace"})),
        depthStencil={"format": "depth32float", "depthClear": 1.0, "stencilClear": 0})),
    ("draw past the index buffer", dict(indices=[0, 1, 2], vertexCount=6)),
    ("textured draw without its bind group", dict(pipeline=pipeline("textured"))),
]
for name, change in refusals:
    d = draw(change.get("pipeline", good), quad(-1, -1, 1, 1, SRC))
    for key in ("vertexCount", "indices"):
        if key in change:
            d[key] = change[key]
    extra = {k: change[k] for k in ("format", "depthStencil") if k in change}
    scenes.append(scene("refuse? " + name, 2, 2, [d], refusal=True, **extra))
scenes.append(scene("refuse? texture of width 0", 2, 2,
                    [draw(pipeline("textured"), quad(-1, -1, 1, 1, None, 0, (0, 0, 1, 1)))], refusal=True,
                    texture={"width": 0, "height": 4, "pattern": 1},
                    sampler={"addressModeU": "repeat", "addressModeV": "repeat", "magFilter": "nearest",
                             "minFilter": "nearest", "lodMinClamp": 0, "lodMaxClamp": 32}))
for filt, name in [("linear", "anisotropic sampler"), ("nearest", "anisotropic sampler with nearest filters")]:
    # How anisotropic filtering samples is each device's own: only the refusal is compared.
    scenes.append(scene("refuse? " + name, 2, 2,
                        [draw(pipeline("textured"), quad(-1, -1, 1, 1, None, 0, (0, 0, 1, 1)))],
                        refusal=True, comparePixels=False,
                        texture={"width": 4, "height": 4, "pattern": 1},
                        sampler={"addressModeU": "repeat", "addressModeV": "repeat", "magFilter": filt,
                                 "minFilter": filt, "mipmapFilter": filt, "lodMinClamp": 0, "lodMaxClamp": 32,
                                 "maxAnisotropy": 4}))
s = copy_scene("refuse? copy between textures of different formats", [
    {"op": "textureToTexture", "from": "texture", "fromOrigin": [0, 0], "to": "target", "origin": [0, 0],
     "size": [2, 2]}], format="bgra8unorm")
s["refusal"] = True
scenes.append(s)
ds_pipe = pipeline(depthStencil=depth_state("depth24plus-stencil8"))
scenes.append(scene("refuse? depth attachment format differs from the pipeline's", 2, 2,
                    [draw(ds_pipe, quad(-1, -1, 1, 1, SRC))], refusal=True,
                    depthStencil={"format": "depth32float", "depthClear": 1.0, "stencilClear": 0}))
scenes.append(scene("refuse? no depth state in a pass with a depth attachment", 2, 2,
                    [draw(pipeline(), quad(-1, -1, 1, 1, SRC))], refusal=True,
                    depthStencil={"format": "depth32float", "depthClear": 1.0, "stencilClear": 0}))
scenes.append(scene("refuse? depth attachment of another size", 2, 2,
                    [draw(ds_pipe, quad(-1, -1, 1, 1, SRC))], refusal=True,
                    depthStencil={"format": "depth24plus-stencil8", "depthClear": 1.0, "stencilClear": 0,
                                  "width": 4, "height": 2}))
scenes.append(scene("refuse? sampler with lodMinClamp above lodMaxClamp", 2, 2,
                    [draw(pipeline("textured"), quad(-1, -1, 1, 1, None, 0, (0, 0, 1, 1)))], refusal=True,
                    texture={"width": 4, "height": 4, "pattern": 1},
                    sampler={"addressModeU": "repeat", "addressModeV": "repeat", "magFilter": "nearest",
                             "minFilter": "nearest", "lodMinClamp": 5, "lodMaxClamp": 1}))
# The textured shader's group also holds a uniform block (binding 2) that the scene binds at an offset.
for name, offset in [("uniform offset of 256", 256), ("uniform offset not a multiple of 256", 128)]:
    scenes.append(scene("refuse? " + name, 2, 2,
                        [draw(pipeline("textured"), quad(-1, -1, 1, 1, None, 0, (0, 0, 1, 1)))], refusal=True,
                        texture={"width": 4, "height": 4, "pattern": 1}, uniformOffset=offset,
                        sampler={"addressModeU": "repeat", "addressModeV": "repeat", "magFilter": "nearest",
                                 "minFilter": "nearest", "lodMinClamp": 0, "lodMaxClamp": 32}))
s = copy_scene("refuse? submitting a copy from a buffer still mapped", [
    {"op": "bufferToTexture", "offset": 0, "bytesPerRow": 256, "rowsPerImage": 2, "to": "target", "origin": [0, 0],
     "size": [2, 2]}])
s["buffer"]["mapped"] = True
s["refusal"] = True
scenes.append(s)
for name, c in [
    ("rows not 256 bytes apart", {"op": "bufferToTexture", "offset": 0, "bytesPerRow": 100, "rowsPerImage": 2,
                                  "to": "target", "origin": [0, 0], "size": [2, 2]}),
    ("copy offset not a multiple of the texel size", {"op": "bufferToTexture", "offset": 6, "bytesPerRow": 256,
                                                      "rowsPerImage": 2, "to": "target", "origin": [0, 0],
                                                      "size": [2, 2]}),
    ("copy past the buffer", {"op": "bufferToTexture", "offset": 1024, "bytesPerRow": 256, "rowsPerImage": 8,
                              "to": "target", "origin": [0, 0], "size": [8, 8]}),
    ("copy past the texture", {"op": "bufferToTexture", "offset": 0, "bytesPerRow": 256, "rowsPerImage": 4,
                               "to": "target", "origin": [6, 0], "size": [4, 4]}),
    ("rowsPerImage below the copy's height", {"op": "bufferToTexture", "offset": 0, "bytesPerRow": 256,
                                              "rowsPerImage": 2, "to": "target", "origin": [0, 0],
                                              "size": [2, 3]}),
    ("copy within one texture", {"op": "textureToTexture", "from": "target", "fromOrigin": [0, 0], "to": "target",
                                 "origin": [4, 4], "size": [2, 2]}),
    ("texture to buffer rows closer than a row", {"op": "textureToBuffer", "from": "target", "fromOrigin": [0, 0],
                                                 "offset": 0, "bytesPerRow": 0, "rowsPerImage": 2, "size": [2, 2]}),
]:
    s = copy_scene("refuse? " + name, [c])
    s["refusal"] = True
    scenes.append(s)

# ---- scenes drawn by WGSL programs that the device runs itself (no native program registered) ----
# Each draws one full-target quad (vertex: clip x, y, z, w, then u, v, 0, 0) through a vertex and a
# fragment shader of its own, with a uniform buffer at binding 0, a texture at binding 1 and a sampler
# at binding 2 of group 0 where the program uses them (the layout is the pipeline's own). Dawn's
# pixels are committed (goldens.jsonl, made by tools/dawn/draw_scenes.mjs --programs); the device's
# must match them within the scene's bounds: integer targets exactly, float targets within `ulp` units
# in the last place or `abs`, unorm8 within 1. Derivative scenes list `variants` (the same program
# with fine and with coarse derivatives): matching Dawn's drawing of any of them passes.
VS = """struct VOut { @builtin(position) pos: vec4f, @location(0) uv: vec2f };
@vertex fn vs(@location(0) pos: vec4f, @location(1) data: vec4f) -> VOut { return VOut(pos, data.xy); }
"""
CHANNELS = {"rgba8unorm": ("unorm8", 4, 1), "rgba32float": ("float32", 16, 4), "rgba16float": ("float16", 8, 2),
            "r32uint": ("uint32", 4, 4), "rgba32sint": ("sint32", 16, 4), "r32float": ("float32", 4, 4)}


def full_quad():
    return quad(-1, -1, 1, 1, None, 0, (0, 0, 1, 1))


def level_bytes(w, h, level, fmt="rgba8unorm"):
    """A texel pattern that differs from level to level and varies inside each."""
    out = bytearray()
    for y in range(h):
        for x in range(w):
            out += bytes([(level * 50 + x * 13) & 255, (level * 90 + y * 11) & 255, (255 - level * 40) & 255,
                          (200 + x * 3 + y * 5) & 255])
    return out.hex()


def mip_texture(size, levels):
    return {"width": size, "height": size, "format": "rgba8unorm",
            "levels": [level_bytes(max(size >> k, 1), max(size >> k, 1), k) for k in range(levels)]}


# Why the scenes that differ from Dawn do (`known`: reported, not failed).
LINEAR_LEVELS = ("the blend between two levels at a fractional level of detail differs from llvmpipe's by "
                 "2 units")
IMPLICIT_LOD = ("the level of detail of implicit derivatives differs from llvmpipe's, whose drawing matches "
                "neither its own fine nor its coarse explicit gradients")
LANE_LEVEL = ("textureDimensions with a level that varies between lanes takes one lane's level for the whole "
              "batch (TextureSize takes one level)")


def program(name, fragment, fmt="rgba8unorm", size=32, vertex=VS, uniform=None, texture=None, sampler=None,
            ulp=0, abs_error=0.0, derivatives=False, vertices=None, storage=None, known=None):
    """storage: the format of a write-only storage texture at binding 3, the size of the target, which is
    read back in place of the target (whose format is then `fmt`)."""
    channel, texel, channel_bytes = CHANNELS[storage or fmt]
    shader = vertex + fragment
    p = {"name": name, "width": size, "height": size, "format": fmt, "channel": channel, "texelBytes": texel,
         "channelBytes": channel_bytes, "clear": [0, 0, 0, 0], "shader": shader, "variants": [],
         "vertices": vertices or full_quad(), "uniform": uniform, "texture": texture, "sampler": sampler,
         "storage": storage, "ulp": ulp, "abs": abs_error, "known": known}
    if derivatives:
        for kind in ("Fine", "Coarse"):
            text = shader
            for d in ("dpdx", "dpdy", "fwidth"):
                text = text.replace(d + "(", d + kind + "(")
            p["variants"].append(text)
    return p


def sampler_state(mag="linear", minf="linear", mip="linear", mode="clamp-to-edge", lod=(0, 32)):
    return {"addressModeU": mode, "addressModeV": mode, "magFilter": mag, "minFilter": minf, "mipmapFilter": mip,
            "lodMinClamp": lod[0], "lodMaxClamp": lod[1]}


PROGRAMS = []
# arithmetic and the numeric built-ins, exact where WGSL asks for correct rounding, within its bounds elsewhere
PROGRAMS.append(program("arithmetic and built-ins into rgba32float", """@fragment fn fs(@location(0) uv: vec2f) -> @location(0) vec4f {
  let a = uv.x * 3.0 - 1.5;
  let b = uv.y * 2.0 + 0.25;
  let basic = vec4f(a + b, a * b, a / b, fma(a, b, 0.5));
  let r = vec4f(sqrt(b), abs(a), floor(a * 4.0) + fract(b * 3.0), clamp(a, -0.5, 0.5));
  let t = vec4f(sin(a), cos(b), exp2(a), log2(b));
  let u = vec4f(pow(b, 1.5), atan2(a, b), tanh(a), inverseSqrt(b));
  let v = vec4f(length(vec2f(a, b)), dot(normalize(vec3f(a, b, 1.0)), vec3f(0.5)), smoothstep(-1.0, 1.0, a), mix(a, b, 0.25));
  // quantizeToF16 may round either way (a conversion): within the bound below for values under 1
  let w = vec4f(min(a, b), max(a, b), sign(a) + quantizeToF16(a * 0.3), step(0.0, a));
  return basic + r * 0.5 + t * 0.25 + u * 0.125 + v * 0.0625 + w * 0.03125;
}""", fmt="rgba32float", size=16, ulp=16, abs_error=2.0 ** -10))
PROGRAMS.append(program("arithmetic into rgba16float", """@fragment fn fs(@location(0) uv: vec2f) -> @location(0) vec4f {
  let a = uv.x * 8.0 - 4.0;
  return vec4f(a * uv.y, a / (uv.y + 1.0), a * a - uv.y, round(a * 2.5) * 0.25);
}""", fmt="rgba16float", size=16, ulp=1))
PROGRAMS.append(program("arithmetic into rgba8unorm", """@fragment fn fs(@location(0) uv: vec2f, @builtin(position) p: vec4f) -> @location(0) vec4f {
  let d = distance(uv, vec2f(0.5));
  let ring = 0.5 + 0.5 * cos(d * 40.0);
  return vec4f(ring, uv.x * uv.y, saturate(1.0 - d * 2.0), fract(p.x * 0.125 + p.y * 0.0625));
}"""))
# integer targets: exact
PROGRAMS.append(program("integer hashing and bit built-ins into r32uint", """@fragment fn fs(@builtin(position) p: vec4f) -> @location(0) u32 {
  let x = u32(p.x);
  let y = u32(p.y);
  var h = x * 747796405u + y * 2891336453u;
  h = ((h >> ((h >> 28u) + 4u)) ^ h) * 277803737u;
  h = (h >> 22u) ^ h;
  let bits = countOneBits(h) + (reverseBits(x) >> 24u) + firstLeadingBit(h | 1u) + countTrailingZeros(y | 256u);
  return insertBits(h, bits, 24u, 8u) ^ extractBits(h, 3u, 7u) ^ (x << (y & 31u));
}""", fmt="r32uint"))
PROGRAMS.append(program("signed arithmetic into rgba32sint", """@fragment fn fs(@builtin(position) p: vec4f) -> @location(0) vec4i {
  let x = i32(p.x) - 16;
  let y = i32(p.y) - 16;
  let q = x / (y | 1);
  let m = x % (y | 1);
  let big = (x * 134217728) + y * 2147483647;
  let s = (x << 3u) >> 1u;
  return vec4i(q * 1000 + m, big, s + abs(y) * sign(x), clamp(x * y, -50, 50) + min(x, y) - max(x, y));
}""", fmt="rgba32sint", size=32))
PROGRAMS.append(program("integer division by zero and the lowest i32 into rgba32sint", """@fragment fn fs(@builtin(position) p: vec4f) -> @location(0) vec4i {
  let x = i32(p.x);
  let zero = i32(p.y) / 64;  // zero on every row of this target, unknown to the compiler
  let lowest = -2147483647 - 1 + zero;
  return vec4i(x / zero, x % zero, lowest / (-1 + zero), lowest % (-1 + zero));
}""", fmt="rgba32sint", size=8))
PROGRAMS.append(program("packing and bitcasts into rgba32sint", """@fragment fn fs(@location(0) uv: vec2f, @builtin(position) p: vec4f) -> @location(0) vec4i {
  let c = vec4f(uv, 1.0 - uv.x, uv.y * 0.5);  // k/64 values: no product lands between two codes
  let a = pack4x8unorm(c) ^ pack4x8snorm(c * 2.0 - 1.0);
  let b = pack2x16float(c.xy * 256.0) ^ pack2x16unorm(c.zw) ^ pack2x16snorm(c.wx);
  let d = unpack4xI8(a) + vec4i(unpack4xU8(b));  // exact, unlike the float unpacks
  return vec4i(bitcast<i32>(a), bitcast<i32>(b), d.x * 3 + d.y * 5 + d.z * 7 + d.w,
               i32(countLeadingZeros(a) + firstTrailingBit(b)) - i32(p.y));
}""", fmt="rgba32sint", size=16))
PROGRAMS.append(program("matrices and vector relations into rgba32float", """@fragment fn fs(@location(0) uv: vec2f) -> @location(0) vec4f {
  let m = mat4x4f(vec4f(uv, 0.5, 1.0), vec4f(1.0, uv.yx, 0.25), vec4f(0.0, 0.5, 1.0, uv.x), vec4f(uv.y, 0.0, 0.0, 2.0));
  let v = m * vec4f(1.0, -2.0, uv);
  let w = vec4f(uv, 1.0, 0.5) * transpose(m);
  let n = mat2x2f(uv, vec2f(1.0, uv.x + 0.5));
  let k = select(0.0, 1.0, all(v > vec4f(-2.0)) && any(w < vec4f(0.6)));
  return vec4f(v.x + w.y, v.z - w.w, determinant(n) + determinant(m) * 0.125, k + dot(cross(v.xyz, w.xyz), vec3f(0.25)));
}""", fmt="rgba32float", size=16, ulp=8, abs_error=2.0 ** -20))
# control flow: discard, early returns, loops, switch
PROGRAMS.append(program("discard outside a circle", """@fragment fn fs(@location(0) uv: vec2f) -> @location(0) vec4f {
  let d = uv - vec2f(0.5);
  if dot(d, d) > 0.2 { discard; }
  if uv.x < 0.25 { return vec4f(1.0, 0.0, 0.0, 1.0); }
  return vec4f(uv, 0.5, 1.0);
}"""))
PROGRAMS.append(program("loops with break and continue into r32uint", """@fragment fn fs(@builtin(position) p: vec4f) -> @location(0) u32 {
  // iterations of z = z^2 + c until it escapes, at most 40, in fixed point (1024 is one)
  let c = vec2i(i32(p.x) * 85 - 2048, i32(p.y) * 73 - 1170);
  var z = vec2i(0);
  var n = 0u;
  loop {
    if n >= 40u { break; }
    z = vec2i((z.x * z.x - z.y * z.y) / 1024, 2 * z.x * z.y / 1024) + c;
    if z.x * z.x + z.y * z.y > 4194304 { break; }
    n++;
  }
  var odd = 0u;
  for (var i = 0u; i < n; i++) {
    if (i & 1u) == 0u { continue; }
    odd += i;
  }
  var k = u32(p.x);
  var steps = 0u;
  while k != 1u && steps < 100u { k = select(k / 2u, 3u * k + 1u, (k & 1u) == 1u); steps++; }
  return n | (odd << 8u) | (steps << 20u);
}""", fmt="r32uint"))
PROGRAMS.append(program("switch and functions with pointers", """fn bump(v: ptr<function, vec4f>, k: i32) {
  switch k {
    case 0 { (*v).x += 0.5; }
    case 1, 2 { (*v).y += 0.25 * f32(k); }
    case 3 { (*v) = vec4f(1.0) - *v; }
    default { (*v).z = 1.0; }
  }
}
var<private> table: array<vec4f, 3> = array(vec4f(0.1, 0.2, 0.3, 1.0), vec4f(0.5, 0.1, 0.0, 1.0), vec4f(0.0, 0.6, 0.2, 1.0));
@fragment fn fs(@builtin(position) p: vec4f) -> @location(0) vec4f {
  var c = table[u32(p.y) % 3u];
  bump(&c, i32(p.x) / 6);
  return c;
}"""))
# derivatives: fine or coarse both pass
PROGRAMS.append(program("derivatives of a curved function", """@fragment fn fs(@location(0) uv: vec2f) -> @location(0) vec4f {
  let f = uv.x * uv.x * 8.0 + uv.y * uv.x * 4.0;
  let g = sin(uv.y * 6.0) * uv.x;
  return vec4f(dpdx(f), dpdy(f), fwidth(g), dpdx(g) + dpdy(g));
}""", fmt="rgba32float", size=16, derivatives=True, ulp=64, abs_error=2.0 ** -12))
# sampling: a minified mip chain picked and blended from the derivatives, and explicit levels
MIPS = mip_texture(32, 6)
for target, mip in [(12, "nearest"), (12, "linear"), (8, "linear")]:
    PROGRAMS.append(program(f"textureSample of a minified mip chain on {target}x{target}, mipmapFilter {mip}",
                            """@group(0) @binding(1) var t: texture_2d<f32>;
@group(0) @binding(2) var s: sampler;
@fragment fn fs(@location(0) uv: vec2f) -> @location(0) vec4f { return textureSample(t, s, uv); }""",
                            size=target, texture=MIPS, sampler=sampler_state(mip=mip),
                            known=LINEAR_LEVELS if (target, mip) == (12, "linear") else None))
# The level of detail comes from the derivatives of the coordinates, fine or coarse: the variants sample
# with explicit fine and coarse gradients.
VARYING_SCALE = """@group(0) @binding(1) var t: texture_2d<f32>;
@group(0) @binding(2) var s: sampler;
@fragment fn fs(@location(0) uv: vec2f) -> @location(0) vec4f {
  let c = uv * (0.5 + uv.y * 1.5);
  return SAMPLE;
}"""
varying = program("textureSample of a mip chain at a varying scale",
                  VARYING_SCALE.replace("SAMPLE", "textureSample(t, s, c)"), size=16, texture=MIPS,
                  sampler=sampler_state(mode="repeat"), known=IMPLICIT_LOD)
varying["variants"] = [VS + VARYING_SCALE.replace("SAMPLE", f"textureSampleGrad(t, s, c, dpdx{k}(c), dpdy{k}(c))")
                       for k in ("Fine", "Coarse")]
PROGRAMS.append(varying)
PROGRAMS.append(program("textureSampleLevel at explicit levels", """@group(0) @binding(1) var t: texture_2d<f32>;
@group(0) @binding(2) var s: sampler;
@fragment fn fs(@location(0) uv: vec2f, @builtin(position) p: vec4f) -> @location(0) vec4f {
  let level = f32(u32(p.x) / 4u) * 0.75 + f32(u32(p.y) / 16u) * 0.375;
  return textureSampleLevel(t, s, uv, level);
}""", texture=MIPS, sampler=sampler_state()))
PROGRAMS.append(program("textureLoad of each level", """@group(0) @binding(1) var t: texture_2d<f32>;
@fragment fn fs(@builtin(position) p: vec4f) -> @location(0) vec4f {
  let level = u32(p.y) / 6u;
  let size = textureDimensions(t, level);
  return textureLoad(t, vec2u(u32(p.x)) % size, level) + vec4f(f32(textureNumLevels(t)) / 16.0, 0.0, 0.0, 0.0);
}""", texture=MIPS, known=LANE_LEVEL))
# a fragment shader writing a storage texture (the half of the pixels it keeps)
PROGRAMS.append(program("fragment writes to a storage texture", """@group(0) @binding(3) var st: texture_storage_2d<r32uint, write>;
@fragment fn fs(@builtin(position) p: vec4f) -> @location(0) vec4f {
  let xy = vec2u(p.xy);
  if ((xy.x ^ xy.y) & 4u) != 0u { discard; }
  textureStore(st, xy, vec4u(xy.x * 100u + xy.y + 7u, 0u, 0u, 1u));
  return vec4f(1.0);
}""", size=16, storage="r32uint"))
# uniform buffers laid out as structs


def uniform_bytes():
    """struct U { tint: vec3f, scale: f32, m: mat3x3f, offsets: array<vec4f, 2>, count: u32, pad: vec2u }"""
    data = struct.pack("<3ff", 0.25, 0.5, 0.75, 2.0)
    for col in [(1.0, 0.5, 0.0), (0.0, 1.0, 0.25), (0.125, 0.0, 1.0)]:
        data += struct.pack("<3f4x", *col)
    data += struct.pack("<4f4f", 0.1, 0.2, 0.3, 0.4, -0.1, 0.0, 0.5, 1.0)
    data += struct.pack("<I4x2I", 3, 7, 9)
    return data.hex()


PROGRAMS.append(program("uniform buffer with a struct layout", """struct U { tint: vec3f, scale: f32, m: mat3x3f, offsets: array<vec4f, 2>, count: u32, pad: vec2u }
@group(0) @binding(0) var<uniform> u: U;
@fragment fn fs(@location(0) uv: vec2f, @builtin(position) p: vec4f) -> @location(0) vec4f {
  let c = u.m * vec3f(uv, 1.0) * u.tint * u.scale;
  let o = u.offsets[u32(p.x) % 2u];
  return vec4f(c, f32(u.count + u.pad.y - u.pad.x)) * 0.25 + o;
}""", fmt="rgba32float", size=8, uniform=uniform_bytes(), ulp=4))
# the vertex stage computes: a rotated quad with per-vertex colours and a flat integer varying
ROTATING_VS = """struct VOut { @builtin(position) pos: vec4f, @location(0) colour: vec3f, @location(1) @interpolate(flat, either) id: u32 };
@vertex fn vs(@location(0) pos: vec4f, @location(1) data: vec4f, @builtin(vertex_index) i: u32) -> VOut {
  let a = 0.4;
  let r = mat2x2f(cos(a), sin(a), -sin(a), cos(a));
  let xy = r * (pos.xy * 0.75);
  return VOut(vec4f(xy, pos.z, pos.w), vec3f(data.xy, f32(i) / 6.0), i / 3u + 1u);
}
"""
PROGRAMS.append(program("vertex stage rotation with colours", """@fragment fn fs(@location(0) colour: vec3f, @location(1) @interpolate(flat, either) id: u32) -> @location(0) vec4f {
  return vec4f(colour, f32(id) * 0.5);
}""", vertex=ROTATING_VS))
PROGRAMS.append(program("flat integer varyings into r32uint", """@fragment fn fs(@location(1) @interpolate(flat, either) id: u32, @builtin(position) p: vec4f) -> @location(0) u32 {
  return id * 1000u + u32(p.x) * 16u + u32(p.y);
}""", fmt="r32uint", vertex=ROTATING_VS))

json.dump({"shaders": SHADERS, "scenes": scenes, "programs": PROGRAMS}, open(sys.argv[1], "w") if len(sys.argv) > 1 else sys.stdout,
          indent=None, separators=(",", ":"))
