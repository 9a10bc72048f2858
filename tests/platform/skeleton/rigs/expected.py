#!/usr/bin/env python3
"""Works out the posed numbers that RigsTest.cpp expects of the rigs in this folder, from plain
trigonometry (y grows upwards, angles in degrees). Run it to print them."""
import math


def rad(d):
    return math.radians(d)


def arm_wave_half():
    # arm.json, "wave" at 0.5 s: upper turns from 90 to 90 + 45; lower sits at upper's tip
    # (length 30) turned -90 from it; lower's tip is 20 further along.
    upper = 90 + 45
    ex, ey = 30 * math.cos(rad(upper)), 30 * math.sin(rad(upper))
    lower = upper - 90
    tx, ty = ex + 20 * math.cos(rad(lower)), ey + 20 * math.sin(rad(lower))
    print(f"arm wave 0.5s: lower at ({ex:.4f}, {ey:.4f}) turned {lower}, tip ({tx:.4f}, {ty:.4f})")


def two_bone_ik(l1, l2, tx, ty, bend):
    # The child turns by the elbow's outer angle (sign = bend); the parent points at the target
    # less the angle the bent chain makes with its own first bone.
    d2 = tx * tx + ty * ty
    cos2 = (d2 - l1 * l1 - l2 * l2) / (2 * l1 * l2)
    a2 = math.acos(max(-1.0, min(1.0, cos2))) * bend
    a1 = math.atan2(ty, tx) - math.atan2(l2 * math.sin(a2), l1 + l2 * math.cos(a2))
    ex, ey = l1 * math.cos(a1), l1 * math.sin(a1)
    return math.degrees(a1), math.degrees(a2), ex, ey


def ik():
    for name, tx, bend in (("setup", 50, 1), ("setup, bend -1", 50, -1), ("lower-target", 30, 1)):
        a1, a2, ex, ey = two_bone_ik(30, 40, tx, 0, bend)
        print(f"ik {name}: upper {a1:.4f}, lower local {a2:.4f}, elbow ({ex:.4f}, {ey:.4f})")
    # One bone at (0, -50) aiming at (10, -40).
    print(f"ik look: pointer {math.degrees(math.atan2(10, 10)):.4f}")


def transform():
    # The follower takes half the turn to the source's rotation plus 15, and the source's point
    # (5, 0) in full.
    for name, source in (("setup", 30), ("turn", 90)):
        x = 10 + 5 * math.cos(rad(source))
        y = 20 + 5 * math.sin(rad(source))
        print(f"transform {name}: follower at ({x:.4f}, {y:.4f}) turned {(source + 15) * 0.5}")


def path():
    # A straight cubic from (0,0) to (30,30) with its handles at the thirds runs at constant
    # speed; riders go at 50% and 0% of its length, the trailer one rider length (10) behind.
    length = math.hypot(30, 30)
    for name, position in (("setup", 0.5), ("start", 0)):
        s = position * length
        for bone, along in (("rider", s), ("trailer", s + 10)):
            p = along / math.sqrt(2)
            print(f"path {name}: {bone} at ({p:.4f}, {p:.4f}) turned 45")


def mesh():
    # mesh.json under "lift": a turned 90 ((x, y) -> (-y, x)), c moved to (20, 10); each vertex
    # is the weighted sum of its bones' placements of its local points.
    a = lambda x, y: (-y, x)
    b = lambda x, y: (10 + x, y)
    c = lambda x, y: (20 + x, 10 + y)
    vertices = [
        [(a, 0, -5, 1)],
        [(b, 10, -5, 0.5), (c, 0, -5, 0.5)],
        [(a, 20, 5, 0.25), (b, 10, 5, 0.25), (c, 0, 5, 0.5)],
        [(a, 0, 5, 1)],
    ]
    out = []
    for weights in vertices:
        x = sum(w * f(px, py)[0] for f, px, py, w in weights)
        y = sum(w * f(px, py)[1] for f, px, py, w in weights)
        out.append((round(x, 4), round(y, 4)))
    print(f"mesh lift: {out}")


if __name__ == "__main__":
    arm_wave_half()
    ik()
    transform()
    path()
    mesh()
