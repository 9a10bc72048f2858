#!/usr/bin/env python3
"""Runs wadtool on faulty project descriptions: each must fail with "<file>: <message>" on standard
error, exit status 1 and no game file.

    wadtool_errors.py PATH/TO/wadtool
"""

import json
import os
import re
import subprocess
import sys
import struct
import tempfile
import zlib

GOOD_SCRIPT = "function scr_a() { return 1; }\n"


def png(w, h):
    def chunk(tag, data):
        return struct.pack(">I", len(data)) + tag + data + struct.pack(">I", zlib.crc32(tag + data))
    raw = b"".join(b"\x00" + b"\xff" * (4 * w) for _ in range(h))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", w, h, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw)) + chunk(b"IEND", b""))


TINY_PNG = png(2, 2)
VERTEX_WGSL = "@vertex\nfn main() -> @builtin(position) vec4f { return vec4f(); }\n"
FRAGMENT_WGSL = "@fragment\nfn main() -> @location(0) vec4f { return vec4f(1.0); }\n"


def project(**extra):
    description = {"project": {"name": "Faults"}}
    description.update(extra)
    return json.dumps(description)


RIG_FILES = {"rig.json": '{"skeleton": {"spine": "4.0.64"}, "bones": [{"name": "root"}]}',
             "rig.atlas": "rig.png\nsize: 2,2\n", "rig.png": None}


def skeleton_project(**keys):
    """A skeleton sprite over RIG_FILES, its keys replaced by `keys`."""
    sprite = {"name": "spr", "spriteType": 2,
              "skeleton": {"json": "rig.json", "atlas": "rig.atlas", "pages": ["rig.png"]}}
    sprite.update(keys)
    return project(sprites=[sprite])


def vector_project(**keys):
    """A vector sprite over the description v.json, its keys replaced by `keys`."""
    sprite = {"name": "spr", "spriteType": 1, "vector": "v.json"}
    sprite.update(keys)
    return project(sprites=[sprite])


def shape(mesh, fill=None):
    """A shape item of one sub-shape: one fill (solid unless given) and the mesh."""
    return {"type": "shape", "subShapes": [{"fills": [fill or {"type": "solid", "colour": "#FFFFFF"}],
                                            "meshes": [mesh]}]}


def vector(*items, **keys):
    """A vector description of these items."""
    description = {"items": list(items)}
    description.update(keys)
    return json.dumps(description)


# (name, files of the project folder, the file the message names, the message as a pattern)
CASES = [
    ("invalid JSON", {"project.json": "{"}, "project.json", r"invalid JSON at byte 1: .+"),
    ("description not an object", {"project.json": "[]"}, "project.json", r"the description must be an object"),
    ("no project", {"project.json": "{}"}, "project.json", r"project is missing"),
    ("no project name", {"project.json": '{"project": {}}'}, "project.json", r"project\.name is missing"),
    ("name of the wrong type", {"project.json": '{"project": {"name": 5}}'}, "project.json",
     r"project\.name must be a string"),
    ("width of the wrong type", {"project.json": '{"project": {"name": "x", "width": "wide"}}'}, "project.json",
     r"project\.width must be a 32-bit integer"),
    ("width out of range", {"project.json": '{"project": {"name": "x", "width": 4294967296}}'}, "project.json",
     r"project\.width must be a 32-bit integer"),
    ("misspelt key", {"project.json": '{"project": {"name": "x", "widht": 3}}'}, "project.json",
     r"project\.widht: unknown key"),
    ("unknown framework key", {"project.json": project(options={"framework": {"fullscreen": True}})},
     "project.json", r"options\.framework\.fullscreen: unknown key"),
    ("flag of the wrong type", {"project.json": project(options={"sandbox": "no"})}, "project.json",
     r"options\.sandbox must be true or false"),
    ("unknown collision option", {"project.json": project(options={"collision": {"compatibility": True}})},
     "project.json", r"options\.collision\.compatibility: unknown key"),
    ("collision option of the wrong type",
     {"project.json": project(options={"collision": {"collisionCompatibility": "on"}})}, "project.json",
     r"options\.collision\.collisionCompatibility must be true or false"),
    ("solid of the wrong type", {"project.json": project(objects=[{"name": "o", "solid": "yes"}])},
     "project.json", r"objects\[0\]\.solid must be true or false"),
    ("scripts not an array", {"project.json": project(scripts={})}, "project.json", r"scripts must be an array"),
    ("name used twice", {"project.json": project(scripts=[{"name": "a", "file": "a.js"}], objects=[{"name": "a"}]),
                         "a.js": GOOD_SCRIPT},
     "project.json", r"objects\[0\]\.name: the name a is used twice"),
    ("unknown script", {"project.json": project(objects=[{"name": "o", "events": [{"type": "Create",
                                                                                    "script": "scr_nope"}]}])},
     "project.json", r"objects\[0\]\.events\[0\]\.script: no script named scr_nope"),
    ("unknown event type", {"project.json": project(scripts=[{"name": "scr_a", "file": "a.js"}], objects=[
        {"name": "o", "events": [{"type": "Jump", "script": "scr_a"}]}]), "a.js": GOOD_SCRIPT},
     "project.json", r"objects\[0\]\.events\[0\]\.type: no event type named Jump"),
    ("event type out of range", {"project.json": project(scripts=[{"name": "scr_a", "file": "a.js"}], objects=[
        {"name": "o", "events": [{"type": 15, "script": "scr_a"}]}]), "a.js": GOOD_SCRIPT},
     "project.json", r"objects\[0\]\.events\[0\]\.type: event types are 0 to 14"),
    ("unknown parent", {"project.json": project(objects=[{"name": "o", "parent": "p"}])}, "project.json",
     r"objects\[0\]\.parent: no object named p"),
    ("parent cycle", {"project.json": project(objects=[{"name": "a", "parent": "b"}, {"name": "b", "parent": "a"}])},
     "project.json", r"objects\[0\]\.parent: the parent chain of a comes back to it"),
    ("paths not an array", {"project.json": project(paths={})}, "project.json", r"paths must be an array"),
    ("unknown path kind", {"project.json": project(paths=[{"name": "p", "kind": "curly"}])}, "project.json",
     r'paths\[0\]\.kind: a path is "straight" or "smooth"'),
    ("path point of the wrong type", {"project.json": project(paths=[{"name": "p", "points": [{"x": "1"}]}])},
     "project.json", r"paths\[0\]\.points\[0\]\.x must be a number"),
    ("path point beyond single precision", {"project.json": project(paths=[{"name": "p", "points": [{"y": 1e39}]}])},
     "project.json", r"paths\[0\]\.points\[0\]\.y must be a finite single-precision number"),
    ("path name used twice", {"project.json": project(rooms=[{"name": "a"}], paths=[{"name": "a"}])},
     "project.json", r"paths\[0\]\.name: the name a is used twice"),
    ("path without a name", {"project.json": project(paths=[{"points": []}])}, "project.json",
     r"paths\[0\]\.name is missing"),
    ("nine views", {"project.json": project(rooms=[{"name": "rm", "views": [{}] * 9}])}, "project.json",
     r"rooms\[0\]\.views: a room has at most eight views"),
    ("unknown layer type", {"project.json": project(rooms=[{"name": "rm", "layers": [{"type": "parallax"}]}])},
     "project.json", r"rooms\[0\]\.layers\[0\]\.type: no layer type named parallax .*"),
    ("layer id used twice", {"project.json": project(rooms=[{"name": "rm", "layers": [
        {"type": "instances", "id": 4}, {"type": "assets", "id": 4}]}])},
     "project.json", r"rooms\[0\]\.layers\[1\]\.id: the layer id 4 is used twice"),
    ("unknown instance on a layer", {"project.json": project(objects=[{"name": "o"}], rooms=[{"name": "rm",
        "instances": [{"object": "o", "name": "a"}], "layers": [{"type": "instances", "instances": ["b"]}]}])},
     "project.json", r"rooms\[0\]\.layers\[0\]\.instances: no instance named b in the room"),
    ("tile data of the wrong size", {"project.json": project(rooms=[{"name": "rm", "layers": [
        {"type": "tilemap", "tilemap": {"width": 2, "height": 2, "cells": [1]}}]}])},
     "project.json", r"rooms\[0\]\.layers\[0\]\.tilemap\.cells must hold width x height words"),
    ("unknown room in the order", {"project.json": '{"project": {"name": "x", "roomOrder": ["rm_gone"]}}'},
     "project.json", r"project\.roomOrder\[0\]: no room named rm_gone"),
    ("missing script file", {"project.json": project(scripts=[{"name": "scr_a", "file": "gone.js"}])},
     "gone.js", r"no such file \(script scr_a\)"),
    ("script of another kind", {"project.json": project(scripts=[{"name": "scr_a", "file": "a.lua"}]),
                                "a.lua": "x"},
     "a.lua", r"a script file ends in \.js or \.twir"),
    ("script that does not compile", {"project.json": project(scripts=[{"name": "scr_a", "file": "bad.js"}]),
                                      "bad.js": "function ( {\n"},
     "bad.js", r"the script compiler failed \(exit status 1\)"),
    # All scripts compile in one run; the first faulty one in description order is named.
    ("faulty scripts among several", {"project.json": project(scripts=[
        {"name": n, "file": n + ".js"} for n in ("a", "b", "c", "d")]),
        "a.js": GOOD_SCRIPT, "b.js": "function ( {\n", "c.js": GOOD_SCRIPT, "d.js": "let = ;\n"},
     "b.js", r"the script compiler failed \(exit status 1\)"),
    ("empty program", {"project.json": project(scripts=[{"name": "scr_a", "file": "a.twir"}]), "a.twir": ""},
     "a.twir", r"the program is empty"),
    ("mask row of the wrong width", {"project.json": project(sprites=[
        {"name": "spr", "width": 3, "height": 1, "masks": [["#."]]}])},
     "project.json", r"sprites\[0\]\.masks\[0\]\[0\] must be a text of 3 characters"),
    ("mask with too few rows", {"project.json": project(sprites=[
        {"name": "spr", "width": 1, "height": 2, "masks": [["#"]]}])},
     "project.json", r"sprites\[0\]\.masks\[0\] must be an array of 2 rows"),
    ("mask pixel of another kind", {"project.json": project(sprites=[
        {"name": "spr", "width": 2, "height": 1, "masks": [["#o"]]}])},
     "project.json", r"sprites\[0\]\.masks\[0\]\[0\]: a mask row holds '#', 'x' and '.' only"),
    ("tileset frame table of the wrong length", {"project.json": project(tilesets=[
        {"name": "ts", "tileCount": 2, "frames": 2, "frameData": [0, 0, 1]}])},
     "project.json", r"tilesets\[0\]\.frameData must be an array of tileCount x frames integers"),
    ("tileset of a negative tile count", {"project.json": project(tilesets=[{"name": "ts", "tileCount": -1}])},
     "project.json", r"tilesets\[0\]: frames and tileCount must not be negative, nor make more than 2\^24 entries"),
    ("tileset sprite that does not exist", {"project.json": project(tilesets=[
        {"name": "ts", "spriteIndex": "spr_none"}])},
     "project.json", r"tilesets\[0\]\.spriteIndex: no sprite named spr_none"),
    ("tileset image that is no PNG", {"project.json": project(tilesets=[{"name": "ts", "imagePaths": ["t.png"]}]),
                                      "t.png": "text"},
     "t.png", r"not a PNG image"),
    ("tilemap of a tileset that does not exist", {"project.json": project(rooms=[{"name": "rm", "layers": [
        {"type": "tilemap", "tilemap": {"tileset": "ts_none"}}]}])},
     "project.json", r"rooms\[0\]\.layers\[0\]\.tilemap\.tileset: no tileset named ts_none"),
    ("negative frame count", {"project.json": project(sprites=[{"name": "spr", "frames": -1}])},
     "project.json", r"sprites\[0\]\.frames must be 0 to 65536"),
    ("unknown sprite key", {"project.json": project(sprites=[{"name": "spr", "frame": 2}])},
     "project.json", r"sprites\[0\]\.frame: unknown key"),
    ("unreadable sprite frame", {"project.json": project(sprites=[{"name": "spr", "frames": [
        {"imagePath": "gone.png"}]}])}, "gone.png", r"cannot read: .+"),
    ("sprite frame that is no PNG", {"project.json": project(sprites=[{"name": "spr", "frames": [
        {"imagePath": "f.png"}]}]), "f.png": "GIF89a"}, "f.png", r"not a PNG image"),
    ("sprite frame without a path", {"project.json": project(sprites=[{"name": "spr", "frames": [{}]}])},
     "project.json", r"sprites\[0\]\.frames\[0\]\.imagePath is missing"),
    ("skeleton sprite without its data", {"project.json": project(sprites=[{"name": "spr", "spriteType": 2}])},
     "project.json", r"sprites\[0\]: a skeleton sprite needs \"skeleton\" \(or a cachedVXSData file\)"),
    ("skeleton of a bitmap sprite", {"project.json": skeleton_project(spriteType=0), **RIG_FILES},
     "project.json", r"sprites\[0\]\.skeleton: only skeleton sprites \(spriteType 2\) have one"),
    ("skeleton and a data file", {"project.json": skeleton_project(cachedVXSData="rig.atlas"), **RIG_FILES},
     "project.json", r"sprites\[0\]: give either cachedVXSData or skeleton, not both"),
    ("skeleton without its atlas", {"project.json": skeleton_project(skeleton={"json": "rig.json", "pages": []}),
                                    **RIG_FILES},
     "project.json", r"sprites\[0\]\.skeleton\.atlas is missing"),
    ("skeleton with an unknown key", {"project.json": skeleton_project(skeleton={
        "json": "rig.json", "atlas": "rig.atlas", "pages": [], "page": "p.png"}), **RIG_FILES},
     "project.json", r"sprites\[0\]\.skeleton\.page: unknown key"),
    ("skeleton JSON that is no JSON", {"project.json": skeleton_project(), **RIG_FILES, "rig.json": "{\"bones\": ["},
     "rig.json", r"not a JSON object \(a skeleton's JSON export\)"),
    ("skeleton page that is no PNG", {"project.json": skeleton_project(), **RIG_FILES, "rig.png": "GIF89a"},
     "rig.png", r"not a PNG image"),
    ("missing skeleton page", {"project.json": skeleton_project(skeleton={
        "json": "rig.json", "atlas": "rig.atlas", "pages": ["gone.png"]}), **RIG_FILES},
     "gone.png", r"cannot read: .+"),
    ("vector of a skeleton sprite", {"project.json": vector_project(spriteType=2), "v.json": "{}"},
     "project.json", r"sprites\[0\]\.vector: only vector sprites \(spriteType 1\) have one"),
    ("vector description that is no JSON", {"project.json": vector_project(), "v.json": "{\"items\": ["},
     "v.json", r"invalid JSON at byte 11: .+"),
    ("vector version out of range", {"project.json": vector_project(), "v.json": '{"version": 9}'},
     "v.json", r"version must be 4 to 8"),
    ("vector item of an unknown type", {"project.json": vector_project(), "v.json": vector({"type": "sound"})},
     "v.json", r"items\[0\]\.type must be \"shape\", \"bitmap\" or the number of another kind"),
    ("vector triangle past its vertices", {"project.json": vector_project(), "v.json": vector(
        shape({"fill": 0, "vertices": [[0, 0], [1, 0], [0, 1]], "triangles": [[0, 1, 3]]}))},
     "v.json", r"items\[0\]\.subShapes\[0\]\.meshes\[0\]\.triangles\[0\]: index 3 past the 3 vertices"),
    ("vector index above 16 bits", {"project.json": vector_project(), "v.json": vector(
        shape({"fill": 0, "triangles": [[0, 1, 65536]]}), unchecked=True)},
     "v.json", r"items\[0\]\.subShapes\[0\]\.meshes\[0\]\.triangles\[0\]: an index is 0 to 65535"),
    ("vector mesh of a missing fill", {"project.json": vector_project(), "v.json": vector(shape({"fill": 1}))},
     "v.json", r"items\[0\]\.subShapes\[0\]\.meshes\[0\]\.fill: the sub-shape has 1 fills"),
    ("anti-aliasing at version 4", {"project.json": vector_project(), "v.json": vector(
        shape({"fill": 0, "vertices": [[0, 0]], "extrusions": [[1, 1]]}), version=4)},
     "v.json", r"items\[0\]\.subShapes\[0\]\.meshes\[0\]: fill anti-aliasing \(aaEdges, extrusions\) "
     r"needs version 5"),
    ("line anti-aliasing at version 5", {"project.json": vector_project(), "v.json": vector(
        shape({"lineExtrusions": [[0, 1]]}), version=5)},
     "v.json", r"items\[0\]\.subShapes\[0\]\.meshes\[0\]: line anti-aliasing \(lineAaEdges, lineExtrusions\) "
     r"needs version 6"),
    ("bitmap fill of a later bitmap", {"project.json": vector_project(), "v.json": vector(
        shape({}, fill={"type": "bitmap", "bitmap": 1}), {"type": "bitmap", "id": 1, "image": "b.png"}),
        "b.png": None},
     "v.json", r"items\[0\]\.subShapes\[0\]\.fills\[0\]\.bitmap: no item before this shape has the id 1"),
    ("vector bitmap that is no PNG", {"project.json": vector_project(), "v.json": vector(
        {"type": "bitmap", "image": "b.png", "format": "pixels"}), "b.png": "GIF89a"},
     "b.png", r"not a PNG image"),
    ("vector bitmap without a page at version 8", {"project.json": vector_project(), "v.json": vector(
        {"type": "bitmap", "image": "b.png"}, version=8), "b.png": None},
     "v.json", r"items\[0\]\.page is missing: from version 8 a bitmap is a page entry of the sprite's frames"),
    ("gradient page below version 8", {"project.json": vector_project(), "v.json": vector(
        shape({}, fill={"type": "gradient", "page": 0}))},
     "v.json", r"items\[0\]\.subShapes\[0\]\.fills\[0\]\.page: gradients on texture pages need version 8"),
    ("display object of a missing item", {"project.json": vector_project(), "v.json": json.dumps(
        {"frames": [{"objects": [{"item": "box"}]}]})},
     "v.json", r"frames\[0\]\.objects\[0\]\.item: no item named box"),
    ("vector colour of the wrong form", {"project.json": vector_project(), "v.json": vector(
        shape({}, fill={"type": "solid", "colour": "red"}))},
     "v.json", r"items\[0\]\.subShapes\[0\]\.fills\[0\]\.colour must be \"#RRGGBB\", \"#RRGGBBAA\" or a "
     r"32-bit word"),
    ("vector masks of two sizes", {"project.json": vector_project(), "v.json": json.dumps(
        {"masks": [["#."], ["#", "."]]})},
     "v.json", r"masks\[1\]\[0\]: every mask holds 1 rows of 2 characters"),
    ("missing sprite data file", {"project.json": project(sprites=[{"name": "spr", "spriteType": 1,
                                                                    "cachedVXSData": "gone.bin"}])},
     "gone.bin", r"cannot read: .+"),
    ("nine-slice of a vector sprite", {"project.json": project(sprites=[{"name": "spr", "spriteType": 1,
                                                                         "nineSlice": {}}])},
     "project.json", r"sprites\[0\]\.nineSlice: only bitmap sprites \(spriteType 0\) have a nine-slice"),
    ("nine-slice of four tile modes", {"project.json": project(sprites=[{"name": "spr", "nineSlice": {
        "tileMode": [0, 0, 0, 0]}}])},
     "project.json", r"sprites\[0\]\.nineSlice\.tileMode must be an array of 5 integers"),
    ("sprite in an unknown texture group", {"project.json": project(sprites=[{"name": "spr", "textureGroups": [3],
        "frames": [{"imagePath": "f.png"}]}]), "f.png": None},
     "project.json", r"sprites\[0\]\.textureGroups: no named texture group 3"),
    ("unknown sprite of an object", {"project.json": project(objects=[{"name": "o", "sprite": "spr_gone"}])},
     "project.json", r"objects\[0\]\.sprite: no sprite named spr_gone"),
    ("sprite name used twice", {"project.json": project(sprites=[{"name": "a"}], objects=[{"name": "a"}])},
     "project.json", r"objects\[0\]\.name: the name a is used twice"),
    ("texture page that is no image", {"project.json": project(textures=[{"file": "page.png"}]),
                                       "page.png": "GIF89a"},
     "page.png", r"no PNG, QOI or qoz2 image \(give the record's format to write it anyway\)"),
    ("missing texture page", {"project.json": project(textures=[{"file": "gone.png"}])}, "gone.png",
     r"cannot read: .+"),
    ("texture id used twice", {"project.json": project(textures=[{"id": 3}, {"id": 3}])}, "project.json",
     r"textures\[1\]\.id: the texture id 3 is used twice"),
    ("unknown texture format", {"project.json": project(textures=[{"format": "jpeg"}])}, "project.json",
     r"textures\[0\]\.format: no image format named jpeg \(png, qoi, qoz2\)"),
    ("texture group without a name", {"project.json": project(textureGroups=[{"textures": [0]}])}, "project.json",
     r"textureGroups\[0\]\.name is missing"),
    ("negative texture id in a group", {"project.json": project(textureGroups=[{"name": "g", "textures": [-1]}])},
     "project.json", r"textureGroups\[0\]\.textures\[0\] must be an integer from 0 to 4294967295"),
    ("font without a page or a face", {"project.json": project(fonts=[{"name": "fnt"}])},
     "project.json", r"fonts\[0\]: give either bitmapFileName with glyphs or ttfFileName"),
    ("font page without glyphs", {"project.json": project(fonts=[{"name": "fnt", "bitmapFileName": "f.png"}]),
                                  "f.png": None},
     "project.json", r"fonts\[0\]\.glyphs must be an array"),
    ("glyph past 16 bits", {"project.json": project(fonts=[{"name": "fnt", "bitmapFileName": "f.png",
                                                            "glyphs": [{"char": 70000}]}]), "f.png": None},
     "project.json", r"fonts\[0\]\.glyphs\[0\]\.char must be 0 to 65535"),
    ("font face that is no font", {"project.json": project(fonts=[{"name": "fnt", "ttfFileName": "f.ttf"}]),
                                   "f.ttf": "not a font"},
     "f.ttf", r"not a font FreeType can open"),
    ("font face at a size of 0", {"project.json": project(fonts=[{"name": "fnt", "size": 0,
                                                                  "ttfFileName": "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}])},
     "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", r"the size or the Unicode character map cannot be set"),
    ("shader stage of an unknown extension",
     {"project.json": project(shaders=[{"name": "shd", "vertexFilename": "v.WGSL", "fragmentFilename": "f.wgsl"}]),
      "v.WGSL": VERTEX_WGSL, "f.wgsl": FRAGMENT_WGSL},
     "project.json", r"shaders\[0\]\.vertexFilename: Shader format unknown and cannot be infered from file extension"),
    ("shader stage the front end refuses",
     {"project.json": project(shaders=[{"name": "shd", "vertexFilename": "v.wgsl", "fragmentFilename": "f.wgsl"}]),
      "v.wgsl": VERTEX_WGSL, "f.wgsl": "@fragment\nfn main() -> @location(0) vec4f { let x: i32 = 1.5; return vec4f(); }\n"},
     "project.json", r"shaders\[0\]\.fragmentFilename \(f\.wgsl\): 2:\d+: .+"),
    ("shader stage without its entry point",
     {"project.json": project(shaders=[{"name": "shd", "vertexFilename": "f.wgsl", "fragmentFilename": "f.wgsl"}]),
      "f.wgsl": FRAGMENT_WGSL},
     "project.json", r"shaders\[0\]\.vertexFilename \(f\.wgsl\): no vertex entry point"),
    ("shader stage file missing",
     {"project.json": project(shaders=[{"name": "shd", "vertexFilename": "v.wgsl", "fragmentFilename": "f.wgsl"}]),
      "f.wgsl": FRAGMENT_WGSL},
     "project.json", r"shaders\[0\]\.vertexFilename: cannot read .+v\.wgsl"),
    ("shader metadata of an unknown uniform type",
     {"project.json": project(shaders=[{"name": "shd", "vertexFilename": "v.wgsl", "fragmentFilename": "f.wgsl",
                                        "vertexMetadata": {"uniforms": [{"name": "u", "type": "vec5f"}]}}]),
      "v.wgsl": VERTEX_WGSL, "f.wgsl": FRAGMENT_WGSL},
     "project.json", r"shaders\[0\]\.vertexMetadata\.uniforms\[0\]\.type: no uniform type vec5f"),
    ("shader name taken by a path",
     {"project.json": project(paths=[{"name": "shd"}],
                              shaders=[{"name": "shd", "vertexFilename": "v.wgsl", "fragmentFilename": "f.wgsl"}]),
      "v.wgsl": VERTEX_WGSL, "f.wgsl": FRAGMENT_WGSL},
     "project.json", r"shaders\[0\]\.name: .+"),
    ("sound without its waveform", {"project.json": project(sounds=[{"name": "snd"}])}, "project.json",
     r"sounds\[0\]\.file is missing \(a sound that is not streamed needs its waveform\)"),
    ("sound waveform missing", {"project.json": project(sounds=[{"name": "snd", "file": "gone.wav"}])}, "gone.wav",
     r"cannot read the waveform"),
    ("sound in no group", {"project.json": project(audiogroups=["audiogroup_default"],
                                                     sounds=[{"name": "snd", "streamed": True, "group": "music"}])},
     "project.json", r"sounds\[0\]\.group: no audio group named music"),
    ("sound group index past the groups", {"project.json": project(sounds=[{"name": "snd", "streamed": True,
                                                                            "group": 1}])},
     "project.json", r"sounds\[0\]\.group: there are 1 audio groups"),
    ("streamed sound with a waveform", {"project.json": project(sounds=[{"name": "snd", "streamed": True,
                                                                         "file": "a.wav"}])},
     "project.json", r"sounds\[0\]\.file: a streamed sound plays from <name>\.ogg beside the game"),
    ("sound flag of the wrong type", {"project.json": project(sounds=[{"name": "snd", "streamed": 1}])},
     "project.json", r"sounds\[0\]\.streamed must be true or false"),
    ("sound name taken by a group", {"project.json": project(audiogroups=["snd"], sounds=[{"name": "snd",
                                                                                           "streamed": True}])},
     "project.json", r"sounds\[0\]\.name: the name snd is used twice"),

]


def run(tool, args):
    return subprocess.run([tool] + args, capture_output=True, text=True)


def main():
    tool = sys.argv[1]
    failures = 0
    with tempfile.TemporaryDirectory() as root:
        for index, (name, files, named, message) in enumerate(CASES):
            folder = os.path.join(root, str(index))
            os.makedirs(folder)
            for file, text in files.items():
                # None stands for a small PNG image.
                with open(os.path.join(folder, file), "wb") as f:
                    f.write(TINY_PNG if text is None else text.encode("utf-8"))
            output = os.path.join(folder, "game.wad")
            result = run(tool, [os.path.join(folder, "project.json"), "-o", output])
            pattern = "^" + re.escape(os.path.join(folder, named)) + ": " + message + "\n$"
            problems = []
            if result.returncode != 1:
                problems.append(f"exit status {result.returncode}")
            # The compiler's own diagnostics (file:line:col: message) may stand before the tool's line.
            last = result.stderr.splitlines(True)[-1] if result.stderr else ""
            if not re.match(pattern, last):
                problems.append(f"standard error {result.stderr!r} does not match {pattern!r}")
            if os.listdir(folder) != sorted(files) and set(os.listdir(folder)) != set(files):
                problems.append(f"left files behind: {sorted(set(os.listdir(folder)) - set(files))}")
            if problems:
                failures += 1
                print(f"FAIL {name}: " + "; ".join(problems))
            else:
                print(f"ok   {name}")

        # An output that cannot be opened: the message names the output, and nothing is written.
        folder = os.path.join(root, "unwritable")
        os.makedirs(folder)
        with open(os.path.join(folder, "project.json"), "w") as f:
            f.write(project())
        output = os.path.join(folder, "no-such-folder", "game.wad")
        result = run(tool, [os.path.join(folder, "project.json"), "-o", output])
        if result.returncode != 1 or not re.match("^" + re.escape(output) + r": cannot open for writing: .+\n$",
                                                  result.stderr) or os.path.exists(os.path.dirname(output)):
            failures += 1
            print(f"FAIL unwritable output: {result.returncode} {result.stderr!r}")
        else:
            print("ok   unwritable output")

        # A missing description, and the command line's own faults.
        for name, args, pattern in [
            ("missing description", [os.path.join(root, "none.json"), "-o", os.path.join(root, "x.wad")],
             "^" + re.escape(os.path.join(root, "none.json")) + r": cannot read: .+\n$"),
            ("no output option", [os.path.join(folder, "project.json")], r"^wadtool: no output file given \(-o\)\n$"),
            ("unknown option", ["--fast"], r"^wadtool: unknown option --fast \(see --help\)\n$"),
        ]:
            result = run(tool, args)
            if result.returncode != 1 or not re.match(pattern, result.stderr):
                failures += 1
                print(f"FAIL {name}: {result.returncode} {result.stderr!r}")
            else:
                print(f"ok   {name}")

        result = run(tool, ["--help"])
        if result.returncode != 0 or "usage: wadtool" not in result.stdout or "RREF, PRJT" not in result.stdout:
            failures += 1
            print(f"FAIL --help: {result.returncode} {result.stdout[:80]!r}")
        else:
            print("ok   --help")

    print(f"{len(CASES) + 5 - failures} passed, {failures} failed")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
