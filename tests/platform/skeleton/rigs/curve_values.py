#!/usr/bin/env python3
"""Expected values of the Bezier curves in TimelinesTest.cpp, solved independently by bisection:
x(t) = time for t on a cubic Bezier (time1, value1), (cx1, cy1), (cx2, cy2), (time2, value2),
then the value y(t)."""


def cubic(p0, p1, p2, p3, t):
    u = 1 - t
    return u * u * u * p0 + 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t * p3


def value_at(points, time):
    x0, y0, x1, y1, x2, y2, x3, y3 = points
    lo, hi = 0.0, 1.0
    for _ in range(200):
        mid = (lo + hi) / 2
        if cubic(x0, x1, x2, x3, mid) < time:
            lo = mid
        else:
            hi = mid
    return cubic(y0, y1, y2, y3, (lo + hi) / 2)


# An ease-out from 0 to 10 over 0..2 s, read at mid-time and near the end.
EASE_OUT = (0, 0, 0.2, 8, 0.8, 10, 2, 10)
for time in (1.0, 1.5):
    print(f"ease-out at {time}: {value_at(EASE_OUT, time):.6f}")
# A curve whose control times lie outside the segment (clamped to it first: 0 and 1 here).
print(f"clamped at 0.25: {value_at((0, 0, 0, 1, 1, 0, 1, 1), 0.25):.6f}")
