#!/usr/bin/env python3
"""Writes the skeleton JSON files of the badsprites test game. Run from this folder:
python3 make_files.py"""
import json

HEAD = {"skeleton": {"hash": "bad", "spine": "4.0.64"}, "bones": [{"name": "root"}]}


def write(name, text):
    with open(name, "w") as f:
        f.write(text)


# Nesting 5000 deep inside a skin's attachment: the reader refuses it by depth, without recursion.
write("deep.json", json.dumps(HEAD)[:-1] + ', "skins": [{"name": "default", "attachments": {"s": {"a": ' +
      '[' * 5000 + ']' * 5000 + '}}}]}')
# Counts far beyond what follows them: a bounding box of 2^31 - 1 vertices over 4 numbers, a
# weighted mesh whose first vertex names a billion bones.
write("huge.json", json.dumps({**HEAD, "slots": [{"name": "s", "bone": "root", "attachment": "box"}],
    "skins": [{"name": "default", "attachments": {"s": {
        "box": {"type": "boundingbox", "vertexCount": 2147483647, "vertices": [0, 0, 1, 0, 1, 1, 0, 1]},
        "mesh": {"type": "mesh", "path": "upper", "uvs": [0, 0, 1, 0, 0, 1], "triangles": [0, 1, 2],
                 "hull": 3, "vertices": [1000000000, 0, 1, 1, 1]}}}}]}))
# Names that lead nowhere: a bone whose parent comes later or not at all, a slot on a missing bone,
# an IK constraint over a missing target, an event key of an undeclared event.
write("dangling.json", json.dumps({"skeleton": HEAD["skeleton"],
    "bones": [{"name": "root"}, {"name": "arm", "parent": "hand"}, {"name": "hand", "parent": "root"}],
    "slots": [{"name": "s", "bone": "ghost"}],
    "ik": [{"name": "reach", "bones": ["arm"], "target": "nowhere"}],
    "animations": {"a": {"events": [{"time": 0.5, "name": "unheard"}]}}}))
